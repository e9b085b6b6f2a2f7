// What the encoder suites share: a storage root named in a settings folder
// of their own, and the page's record of "ffmpeg:progress" events.
import { mkdirSync, writeFileSync } from "node:fs";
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
