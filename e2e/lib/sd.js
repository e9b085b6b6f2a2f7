// The stand-in for stable-diffusion.cpp's sd-cli (the test program
// sd-cli-standin, built beside the program): its release archive for the
// test catalogue, and the script every stand-in started afterwards follows.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { programPath } from "./session.js";

export const sdStandInPath = () => path.join(path.dirname(programPath()), "sd-cli-standin");

/** A ZIP with the engine deep in it, as the release builds are laid out. */
export function sdStandInArchive(dir) {
  const folder = path.join(dir, "sd-release", "build", "bin");
  mkdirSync(folder, { recursive: true });
  copyFileSync(sdStandInPath(), path.join(folder, "sd-cli"));
  const zip = path.join(dir, "sd-e2e.zip");
  execFileSync("zip", ["-q", "-r", zip, "build"], { cwd: path.join(dir, "sd-release") });
  return readFileSync(zip);
}

/** What the stand-ins do from now on (the file QN_SD_STANDIN_SCRIPT names), their record in `record`. */
export function writeSdScript(file, record, members = {}) {
  writeFileSync(file, JSON.stringify({ ...members, record }));
}
