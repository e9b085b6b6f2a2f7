// The stand-in for llama.cpp's server (the test program llama-server-standin,
// built beside the program): its release archive for the test catalogue,
// its script and the record it keeps of its start and requests.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import path from "node:path";
import { programPath } from "./session.js";

/** What the stand-in answers to --version. */
export const standInVersion = "version: 0 (qn-stand-in)";

export const standInPath = () => path.join(path.dirname(programPath()), "llama-server-standin");

/** A ZIP laid out as the Linux builds are: the server and a library deep in it. */
export function standInArchive(dir) {
  const folder = path.join(dir, "llama-release", "build", "bin");
  mkdirSync(folder, { recursive: true });
  copyFileSync(standInPath(), path.join(folder, "llama-server"));
  writeFileSync(path.join(folder, "libggml.so"), randomBytes(64 * 1024));
  const zip = path.join(dir, "llama-e2e.zip");
  execFileSync("zip", ["-q", "-r", zip, "build"], { cwd: path.join(dir, "llama-release") });
  return readFileSync(zip);
}

/**
 * The script every stand-in started from now on follows (the file that
 * QN_LLAMA_STANDIN_SCRIPT names), with its record in `record`.
 */
export function writeStandInScript(file, record, members = {}) {
  writeFileSync(file, JSON.stringify({ ...members, record }));
}

/** The record's lines of one event, in order; none before the first start. */
export function standInEvents(record, kind) {
  if (!existsSync(record)) return [];
  return readFileSync(record, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)).filter((e) => e.event === kind);
}
