// The start-up sweep of the review store's staging folder: entries older
// than a day that no journal job or sent version refers to are deleted, the
// rest stay, and the count reaches the action log.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, utimesSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { invokeValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const TWO_DAYS_AGO = new Date(Date.now() - 2 * 24 * 3600 * 1000);

function planted(file, bytes, { old = true } = {}) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, bytes);
  if (old) utimesSync(file, TWO_DAYS_AGO, TWO_DAYS_AGO);
}

function upJob(id, files, prep) {
  return {
    id,
    kind: "version",
    files: files.map((file) => ({ path: file, name: path.basename(file), mime: "video/mp4", size: 1, sha256: "", role: "video" })),
    prep,
  };
}

describe("review staging at start-up", { timeout: stretched(120000) }, () => {
  const folders = [];
  after(() => {
    for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  });

  test("old entries nothing refers to are swept, referred and young ones stay", async () => {
    const data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-sweep-"));
    folders.push(data);
    const store = path.join(data, IDENTIFIER, "feedback");
    const tmp = path.join(store, "tmp");
    const mine = path.join(data, "mine.mp4");
    planted(mine, "the user's own file");
    planted(path.join(tmp, "stale.mp4"), "stale");
    planted(path.join(tmp, "stale-folder", "x.mp4"), "stale");
    utimesSync(path.join(tmp, "stale-folder"), TWO_DAYS_AGO, TWO_DAYS_AGO);
    planted(path.join(tmp, "queued.mp4"), "a queued job's file");
    planted(path.join(tmp, "job-1.mp4"), "a preparation's output");
    planted(path.join(tmp, "a-job", "comp", "a.mp4"), "a job's assets");
    utimesSync(path.join(tmp, "a-job"), TWO_DAYS_AGO, TWO_DAYS_AGO);
    planted(path.join(tmp, "a-sent", "comp", "a.mp4"), "a sent version's assets");
    utimesSync(path.join(tmp, "a-sent"), TWO_DAYS_AGO, TWO_DAYS_AGO);
    planted(path.join(tmp, "fresh.mp4"), "young", { old: false });
    symlinkSync(mine, path.join(tmp, "to-mine"));
    writeFileSync(
      path.join(store, "journal.json"),
      JSON.stringify({
        v: 1,
        ups: [
          upJob("job-1", [path.join(tmp, "queued.mp4"), mine], {
            kind: "montage",
            snapshot: { assets: path.join(tmp, "a-job") },
            dur: 2.0,
            out: path.join(tmp, "job-1.mp4"),
            done: false,
          }),
        ],
        dls: [],
        msgs: [],
      }),
    );
    writeFileSync(
      path.join(store, "registry.json"),
      JSON.stringify({
        v: 1,
        items: {},
        session_threads: {},
        sent: {
          7: {
            version_id: 7, thread_id: 3, n: 1, files: [],
            prep: { kind: "montage", snapshot: { assets: path.join(tmp, "a-sent") }, dur: 1.0, out: "", done: false },
          },
        },
      }),
    );

    const program = await startProgram({ env: { XDG_DATA_HOME: data } });
    try {
      await waitForBridge(program.session);
      let entry;
      assert.ok(
        await soon(async () => {
          const entries = await invokeValue(program.session, "actionlog_snapshot");
          entry = entries.find((one) => one.area === "review" && one.name === "fb.tmp.sweep");
          return entry !== undefined;
        }, stretched(20000)),
        "no fb.tmp.sweep in the action log",
      );
      assert.equal(entry.kind, "cmd");
      assert.equal(entry.detail, "n=2");
      assert.equal(entry.ok, undefined);
      assert.equal(existsSync(path.join(tmp, "stale.mp4")), false);
      assert.equal(existsSync(path.join(tmp, "stale-folder")), false);
      for (const kept of ["queued.mp4", "job-1.mp4", "a-job/comp/a.mp4", "a-sent/comp/a.mp4", "fresh.mp4", "to-mine"]) {
        assert.ok(existsSync(path.join(tmp, kept)), kept);
      }
      assert.ok(existsSync(mine));
    } finally {
      await program.stop();
    }
  });
});
