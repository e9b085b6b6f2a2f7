// The program killed again and again while it saves a large document: every
// kill inside a save leaves that save's temporary file behind, and the next
// start sweeps them all, leaving other programs' files alone. Each kill comes
// the moment a save's temporary file shows, so most land inside one; the
// rename can still win that race, and leftovers of an earlier run are also
// laid in every folder the start sweeps.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, utimesSync, watch, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { inPage, invokeValue, startProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-kills-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ownTemp = /^\.qn-tmp-[A-Za-z0-9]{6}$/;

// The program's own temporary files anywhere under the root.
function ownTemps(root) {
  return readdirSync(root, { recursive: true }).filter((name) => ownTemp.test(path.basename(name)));
}

// Kills `pid` once a temporary file of the program shows in `folder`, or
// after `ms` when none does.
function killInsideSave(folder, pid, ms) {
  return new Promise((resolve) => {
    let done = false;
    const kill = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      watcher.close();
      process.kill(pid, "SIGKILL");
      resolve();
    };
    const watcher = watch(folder, (_, name) => {
      if (name && ownTemp.test(name)) kill();
    });
    const timer = setTimeout(kill, ms);
    if (ownTemps(folder).length > 0) kill();
  });
}

const KILLS = 10;

describe("saves cut short by kills", { timeout: 600000 }, () => {
  test("ten kills inside saves of a 1 MB document leave nothing after the next start", async (t) => {
    const root = path.join(scratch, "root");
    const config = path.join(scratch, "config");
    mkdirSync(path.join(config, "com.vestra.kestrixapp"), { recursive: true });
    mkdirSync(path.join(root, "backups"), { recursive: true });
    writeFileSync(path.join(config, "com.vestra.kestrixapp", "config.json"), JSON.stringify({ storage_root: root }));
    // Named like the temporary file of another program, and old.
    const foreign = path.join(root, ".tmpQ3xk9Z");
    writeFileSync(foreign, "someone else's");
    utimesSync(foreign, new Date(Date.now() - 3600e3), new Date(Date.now() - 3600e3));
    const env = { XDG_CONFIG_HOME: config };

    // Each start sweeps what the kill before it left, so leftovers are
    // counted right after each kill.
    let cut = 0;
    for (let kill = 0; kill < KILLS; kill++) {
      const program = await startProgram({ env });
      try {
        await waitForBridge(program.session);
        // Saves one after another until the kill; each reply is awaited in the page.
        await inPage(program.session, `
          const doc = JSON.stringify({ schemaVersion: 19, notes: [{ id: "n", text: "x".repeat(1 << 20) }] });
          window.__saves = 0;
          window.__saving = (async () => {
            for (;;) {
              await window.__qnTest.invoke("write_kestrix_json", { json: doc });
              window.__saves += 1;
            }
          })();
        `);
        await program.session.wait(() => program.session.executeScript("return window.__saves > 0"), 20000,
          "no save went through");
        await killInsideSave(root, program.pid(), 5000);
      } finally {
        await program.stop();
      }
      if (ownTemps(root).length > 0) cut += 1;
    }
    t.diagnostic(`${cut} of ${KILLS} kills landed inside a save`);
    const old = new Date(Date.now() - 600e3);
    for (const folder of ["", "doc", "backups", "files"]) {
      mkdirSync(path.join(root, folder), { recursive: true });
      const left = path.join(root, folder, ".qn-tmp-Kil1ed");
      writeFileSync(left, "cut short");
      utimesSync(left, old, old);
    }

    const program = await startProgram({ env });
    try {
      await waitForBridge(program.session);
      const doc = JSON.stringify({ schemaVersion: 19, tasks: [] });
      await invokeValue(program.session, "write_kestrix_json", { json: doc });
      // The sweep runs off the main thread beside the page's own first
      // saves, so the folder is watched until it settles.
      const deadline = Date.now() + 20000;
      let left = ownTemps(root);
      while (left.length > 0 && Date.now() < deadline) {
        await sleep(50);
        left = ownTemps(root);
      }
      assert.deepEqual(left, [], `left after ${cut} cut saves`);
      assert.ok(readdirSync(root).includes(".tmpQ3xk9Z"), "another program's file went");
    } finally {
      await program.stop();
    }
  });
});
