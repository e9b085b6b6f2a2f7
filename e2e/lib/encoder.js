// What the encoder suites share: a storage root named in a settings folder
// of their own, and the page's record of "ffmpeg:progress" events.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pageValue } from "./session.js";

/** An empty storage root at `root`, named by config.json in `config` (the XDG_CONFIG_HOME of the program). */
export function encoderStorage(root, config) {
  mkdirSync(path.join(config, "com.vestra.kestrixapp"), { recursive: true });
  mkdirSync(path.join(root, "backups"), { recursive: true });
  writeFileSync(path.join(config, "com.vestra.kestrixapp", "config.json"), JSON.stringify({ storage_root: root }));
  writeFileSync(path.join(root, "kestrix.json"), JSON.stringify({ schemaVersion: 19, tasks: [], notes: [] }));
}

/** From now on the page keeps every "ffmpeg:progress" payload. */
export const recordProgress = (session) =>
  pageValue(session, `
    window.__progress = [];
    await window.__qnTest.listen("ffmpeg:progress", (e) => window.__progress.push(e.payload));`);

/** The payloads the page kept for one job id, in order. */
export const progressOf = (session, job) =>
  pageValue(session, "return window.__progress.filter((p) => p.job === arguments[0]);", job);

// A ZIP with stand-in ffmpeg and ffprobe and a filler, so that the download takes a few seconds.
export function standInArchive(dir) {
  const folder = path.join(dir, "build");
  mkdirSync(path.join(folder, "bin"), { recursive: true });
  for (const name of ["ffmpeg", "ffprobe"]) {
    const file = path.join(folder, "bin", name);
    writeFileSync(file, `#!/bin/sh\ncase "$1" in -version) echo "${name} version qn-stand-in" ;; esac\nexit 0\n`);
    chmodSync(file, 0o755);
  }
  writeFileSync(path.join(folder, "filler.bin"), randomBytes(256 * 1024));
  const zip = path.join(dir, "ffmpeg.zip");
  execFileSync("zip", ["-q", "-0", "-r", zip, "bin", "filler.bin"], { cwd: folder });
  return readFileSync(zip);
}

// Serves `bytes` in 16 KiB pieces every 150 ms.
export function slowly(bytes) {
  return (req, res) => {
    res.writeHead(200, { "Content-Type": "application/zip", "Content-Length": bytes.length });
    let at = 0;
    const timer = setInterval(() => {
      if (at >= bytes.length || res.destroyed) return clearInterval(timer);
      res.write(bytes.subarray(at, at + 16384));
      at += 16384;
      if (at >= bytes.length) res.end();
    }, 150);
    res.on("close", () => clearInterval(timer));
  };
}
