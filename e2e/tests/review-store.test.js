// The review store at start-up: a journal planted before the start with a
// malformed idempotency key is rewritten in the store's exact layout with a
// fresh key, and an unparsable journal is set aside with its bytes kept;
// message drafts saved from the page are answered in key order and come
// back after a restart; received items planted with an unfinished folder
// move are moved on at the start, then into a newly chosen folder.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { invokeIn, invokeValue, pageValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

// A data folder whose review store holds `journal` as journal.json.
function plantedStore(journal) {
  const data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-review-"));
  const store = path.join(data, IDENTIFIER, "feedback");
  mkdirSync(store, { recursive: true });
  writeFileSync(path.join(store, "journal.json"), journal);
  return { data, store };
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// A received item of the registry with its files written into `dir`.
function plantedItem(kind, id, threadId, n, dir, files) {
  mkdirSync(dir, { recursive: true });
  return {
    kind, id, thread_id: threadId, n, dir, layout: null, expires_at: null, server_expired: false, local: "ok", downloaded_at: 1,
    files: files.map(([name, bytes]) => {
      writeFileSync(path.join(dir, name), bytes);
      return { name, path: path.join(dir, name), size: Buffer.byteLength(bytes), sha256: sha256(bytes), role: "video", item_id: null, group_id: null };
    }),
  };
}

async function reviewEntry(session, name) {
  const entries = await invokeValue(session, "actionlog_snapshot");
  return entries.find((entry) => entry.area === "review" && entry.name === name);
}

describe("review store at start-up", { timeout: stretched(180000) }, () => {
  const folders = [];
  after(() => {
    for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  });

  test("a malformed key is replaced and the journal rewritten in the store's layout", async () => {
    const planted = plantedStore(
      '{"v":3,"msgs":[{"text":"Посмотрите, пожалуйста","id":"m-1","idem":"not-a-key","thread_id":41,' +
        '"anchor":{"t":12.0,"k":"frame"},"extra":[1]}]}',
    );
    folders.push(planted.data);
    const program = await startProgram({ env: { XDG_DATA_HOME: planted.data } });
    try {
      await waitForBridge(program.session);
      let entry;
      assert.ok(
        await soon(async () => (entry = await reviewEntry(program.session, "fb.journal.uuid")) !== undefined, stretched(20000)),
        "no fb.journal.uuid in the action log",
      );
      assert.equal(entry.kind, "net");
      assert.equal(entry.detail, "records=1");
      assert.equal(entry.ok, undefined);

      const file = path.join(planted.store, "journal.json");
      const text = readFileSync(file, "utf8");
      const idem = JSON.parse(text).msgs[0].idem;
      assert.match(idem, UUID_V4);
      assert.equal(
        text,
        [
          "{",
          '  "v": 3,',
          '  "ups": [],',
          '  "dls": [],',
          '  "msgs": [',
          "    {",
          '      "id": "m-1",',
          `      "idem": "${idem}",`,
          '      "thread_id": 41,',
          '      "text": "Посмотрите, пожалуйста",',
          '      "version_id": null,',
          '      "anchor": {',
          '        "k": "frame",',
          '        "t": 12.0',
          "      },",
          '      "created_at": 0,',
          '      "fails": 0,',
          '      "last_err": "",',
          '      "stuck": false',
          "    }",
          "  ]",
          "}",
        ].join("\n"),
      );
      assert.equal(statSync(file).mode & 0o777, 0o600);
      for (const sub of ["tmp", "files"]) assert.equal(statSync(path.join(planted.store, sub)).mode & 0o777, 0o700, sub);
    } finally {
      await program.stop();
    }
  });

  test("drafts are kept in key order, cut to 4,000 characters, and survive a restart", async () => {
    const data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-review-"));
    folders.push(data);
    // Ids above the array-index range keep the reply's member order in the
    // page; in text order "40000000000" comes before "5000000000".
    const long = "ж".repeat(3999) + "😀" + "z";
    const kept = "ж".repeat(3999) + "😀";
    const expected = [["40000000000", kept], ["5000000000", "  второй черновик "]];
    const answered = (drafts) => JSON.stringify(Object.entries(drafts)) === JSON.stringify(expected);

    let program = await startProgram({ env: { XDG_DATA_HOME: data } });
    try {
      await waitForBridge(program.session);
      // The store's state is made on the blocking pool just after the start.
      assert.ok(await soon(async () => (await invokeIn(program.session, "fb_drafts")).ok, stretched(20000)), "fb_drafts never answered");
      for (const [threadId, text] of [[5000000000, "  второй черновик "], [40000000000, long]]) {
        assert.deepEqual(await invokeValue(program.session, "fb_draft_save", { threadId, text }), { ok: true });
      }
      const drafts = await invokeValue(program.session, "fb_drafts");
      assert.ok(answered(drafts), JSON.stringify(Object.keys(drafts)));
      assert.equal([...drafts["40000000000"]].length, 4000);
      const refused = await invokeIn(program.session, "fb_draft_save", { threadId: "x", text: "t" });
      assert.equal(refused.ok, false);
    } finally {
      await program.stop();
    }

    program = await startProgram({ env: { XDG_DATA_HOME: data } });
    try {
      await waitForBridge(program.session);
      let drafts;
      assert.ok(
        await soon(async () => answered((drafts = await invokeValue(program.session, "fb_drafts"))), stretched(20000)),
        `after the restart: ${JSON.stringify(drafts && Object.keys(drafts))}`,
      );
    } finally {
      await program.stop();
    }
  });

  test("a recorded move resumes at the start, and a chosen folder then takes every received item", async () => {
    const data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-review-"));
    folders.push(data);
    const store = path.join(data, IDENTIFIER, "feedback");
    const first = path.join(data, "Первая папка");
    const chosen = path.join(data, "Ревью", "получено");
    const clip = "кадр ".repeat(50000);
    const version = plantedItem("version", 71, 9, 3, path.join(store, "files", "9", "v3"), [["clip.mp4", clip], ["poster.jpg", "poster"]]);
    const answer = plantedItem("answer", 5, 9, 3, path.join(store, "files", "9", "v3", "answer-5"), [["package.json", '{"notes":[]}']]);
    writeFileSync(path.join(store, "registry.json"), JSON.stringify({ v: 1, items: { "v:71": version, "a:5": answer }, session_threads: {}, sent: {} }));
    // A move into the first folder cut short before the answer was taken.
    writeFileSync(
      path.join(store, "prefs.json"),
      JSON.stringify({ files_dir: first, moving: { to: first, left: ["a:5"], moved: 0, started_at: 1 }, off_at: null, notice_at: null }),
    );
    const program = await startProgram({ env: { XDG_DATA_HOME: data } });
    try {
      const { session } = program;
      await waitForBridge(session);
      let folder;
      assert.ok(
        await soon(async () => {
          const answered = await invokeIn(session, "fb_folder");
          folder = answered.value;
          return answered.ok && folder.moving === null;
        }, stretched(20000)),
        `the recorded move did not end: ${JSON.stringify(folder)}`,
      );
      assert.deepEqual(folder, { default: false, default_path: path.join(store, "files"), elsewhere: 1, moving: null, path: first });
      assert.ok(await reviewEntry(session, "fb.folder.resume"));
      assert.equal((await reviewEntry(session, "fb.folder.moved")).detail, "items=1");
      assert.equal(readFileSync(path.join(first, "9", "v3", "answer-5", "package.json"), "utf8"), '{"notes":[]}');

      const seen = await pageValue(session, `
        const events = [];
        const stop = await window.__qnTest.listen("fb-event", (e) => events.push(e.payload));
        const set = await window.__qnTest.invoke("fb_folder_set", { path: ${JSON.stringify(chosen)} });
        const move = await window.__qnTest.invoke("fb_folder_move", {});
        // Late events of the resumed move may still arrive first.
        const ended = () => events.some((e) => (e.type === "move-done" && e.moved === 2) || e.type === "move-fail");
        for (let i = 0; i < 600 && !ended(); i += 1) {
          await new Promise((r) => setTimeout(r, 50));
        }
        stop();
        let bad;
        try {
          bad = { ok: true, value: await window.__qnTest.invoke("fb_folder_set", { path: "Ревью/относительно" }) };
        } catch (error) {
          bad = { ok: false, error };
        }
        return { set, move, events, bad, folder: await window.__qnTest.invoke("fb_folder", {}) };`);
      assert.equal(seen.set.path, chosen);
      assert.equal(seen.set.default, false);
      assert.equal(seen.set.elsewhere, 2);
      assert.deepEqual(seen.move, { items: 2 });
      const moves = seen.events.filter((e) => e.type.startsWith("move"));
      assert.deepEqual(moves.slice(-4), [
        { type: "move", moved: 1, left: 1 },
        { type: "move", moved: 2, left: 0 },
        { type: "move", moved: 2, left: 0 },
        { type: "move-done", moved: 2 },
      ], JSON.stringify(moves));
      assert.deepEqual(seen.folder, { default: false, default_path: path.join(store, "files"), elsewhere: 0, moving: null, path: chosen });
      assert.equal(seen.bad.ok, false);
      assert.equal(seen.bad.error.code, "folder:bad");

      const registry = JSON.parse(readFileSync(path.join(store, "registry.json"), "utf8"));
      for (const [key, planted, dir] of [["v:71", version, path.join(chosen, "9", "v3")], ["a:5", answer, path.join(chosen, "9", "v3", "answer-5")]]) {
        assert.equal(registry.items[key].dir, dir);
        for (const [k, file] of registry.items[key].files.entries()) {
          assert.equal(file.path, path.join(dir, planted.files[k].name));
          assert.equal(sha256(readFileSync(file.path)), planted.files[k].sha256, file.path);
        }
      }
      // Copies in the default folder go with their emptied folders; those in a chosen folder stay.
      assert.deepEqual(readdirSync(path.join(store, "files")), []);
      assert.ok(existsSync(path.join(first, "9", "v3", "answer-5", "package.json")));
      assert.equal(readdirSync(chosen, { recursive: true }).filter((name) => name.endsWith(".part")).length, 0);
    } finally {
      await program.stop();
    }
  });

  test("an unparsable journal is set aside with its bytes", async () => {
    const broken = '{"ups": [{"id": "j", "kind": "version", "files": []}, ';
    const planted = plantedStore(broken);
    folders.push(planted.data);
    const program = await startProgram({ env: { XDG_DATA_HOME: planted.data } });
    try {
      await waitForBridge(program.session);
      let entry;
      assert.ok(
        await soon(async () => (entry = await reviewEntry(program.session, "fb.store.bad")) !== undefined, stretched(20000)),
        "no fb.store.bad in the action log",
      );
      assert.equal(entry.kind, "warn");
      assert.equal(entry.ok, false);
      assert.equal(entry.detail, undefined);
      const aside = readdirSync(planted.store).filter((name) => /^journal\.json\.bad-\d+$/.test(name));
      assert.equal(aside.length, 1, readdirSync(planted.store).join(", "));
      assert.equal(readFileSync(path.join(planted.store, aside[0]), "utf8"), broken);
      assert.equal(existsSync(path.join(planted.store, "journal.json")), false, "nothing is saved over an empty journal");
    } finally {
      await program.stop();
    }
  });
});
