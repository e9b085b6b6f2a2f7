// The review store at start-up: a journal planted before the start with a
// malformed idempotency key is rewritten in the store's exact layout with a
// fresh key, and an unparsable journal is set aside with its bytes kept;
// message drafts saved from the page are answered in key order and come
// back after a restart.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { invokeIn, invokeValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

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
