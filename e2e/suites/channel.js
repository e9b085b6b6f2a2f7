// The command channel keeps every byte on both of its roads, the script
// message and the body of an ipc:// call: a NUL or an unpaired surrogate in
// a name or an argument text is refused, never cut off; the dispatcher's
// refusals read the same on both; and long documents travel whole, as raw
// bodies and raw answers.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { storageRoot } from "../lib/documents.js";
import { pageValue, suiteProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-channel-"));

// The page's helpers for both roads: each answers {ok, value} or {ok: false, error}.
const ROADS = `
  const byMessage = async (cmd, args) => {
    const reply = JSON.parse(await window.webkit.messageHandlers.qn.postMessage({ cmd, args }));
    return reply.ok ? { ok: true, value: reply.value } : { ok: false, error: reply.error };
  };
  const byBody = async (path, body, headers = {}) => {
    const res = await fetch("ipc://localhost/" + path, { method: "POST", body,
      headers: { "Content-Type": "text/plain; charset=utf-8", "Qn-Body": "args", ...headers } });
    const reply = await res.json();
    return reply.ok ? { ok: true, value: reply.value } : { ok: false, error: reply.error };
  };
  const bytes = (text, tail) => new Uint8Array([...new TextEncoder().encode(text), ...tail]);
  const SURROGATE = [0xed, 0xa0, 0x80];
`;

describe("command channel", { timeout: 240000 }, () => {
  let program;
  let session;
  const { root, env } = storageRoot(scratch);
  before(async () => {
    program = await suiteProgram({ env });
    session = program.session;
    await waitForBridge(session);
  });
  after(async () => {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("a NUL or an unpaired surrogate in a name or an argument text is refused on both roads", async () => {
    const r = await pageValue(session, `${ROADS}
      const nul = "\\u0000";
      return {
        message: [
          await byMessage("get_storage_root" + nul + "x", "{}"),
          await byMessage("get_storage_root" + nul, "{}"),
          await byMessage("get_storage_root\\uD800", "{}"),
          await byMessage("qn_test_payload", '{"bytes":1}' + nul + "garbage"),
          await byMessage("qn_test_payload", '{"bytes":1,"x":"a' + nul + 'b"}'),
          await byMessage("qn_test_payload", '{"bytes":1}' + nul),
          await byMessage("qn_test_payload", '{"bytes":1,"x":"\\uD800"}'),
          await byMessage("qn_test_payload", '{"bytes":1}\\uDC00'),
        ],
        body: [
          await byBody("get_storage_root%00x", "{}"),
          await byBody("get_storage_root%00", "{}"),
          await byBody("get_storage_root%ED%A0%80", "{}"),
          await byBody("qn_test_payload", '{"bytes":1}' + nul + "garbage"),
          await byBody("qn_test_payload", '{"bytes":1,"x":"a' + nul + 'b"}'),
          await byBody("qn_test_payload", '{"bytes":1}' + nul),
          await byBody("qn_test_payload", bytes('{"bytes":1,"x":"', [...SURROGATE, 0x22, 0x7d])),
          await byBody("qn_test_payload", bytes('{"bytes":1}', SURROGATE)),
        ],
        header: [
          await byBody("qn_test_payload", null, { "Qn-Body": "", "Qn-Args": encodeURIComponent('{"bytes":1}') + "%00" }),
        ],
      };`);
    const notFound = (name) => ({ ok: false, error: `Command ${name} not found` });
    const expected = [
      notFound("get_storage_root\u0000x"),
      notFound("get_storage_root\u0000"),
      notFound("get_storage_root\uFFFD\uFFFD\uFFFD"),
      { ok: false, error: "trailing characters at line 1 column 12" },
      { ok: false, error: "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18" },
      { ok: false, error: "trailing characters at line 1 column 12" },
      { ok: false, error: "stream did not contain valid UTF-8" },
      { ok: false, error: "stream did not contain valid UTF-8" },
    ];
    assert.deepEqual(r.message, expected);
    assert.deepEqual(r.body, expected);
    // A binary call's argument header is read with every byte too.
    assert.deepEqual(r.header, [{ ok: false, error: "invalid args `bytes` for command `qn_test_payload`: command qn_test_payload expected a value for key bytes but the IPC call used a bytes payload" }]);
  });

  test("the dispatcher's refusals read the same on the script message and on the body", async () => {
    const r = await pageValue(session, `${ROADS}
      const calls = [
        ["qn_test_Payload", { bytes: 1 }],
        ["qn_test_payload", {}],
        ["qn_test_payload", { bytes: -1 }],
        ["qn_test_payload", { bytes: 1.5 }],
        ["qn_test_payload", { bytes: "1" }],
        ["qn_test_payload", { bytes: null }],
        ["qn_test_payload", { bytes: 4294967296 }],
        ["qn_test_wait", { ms: 1, tag: 5 }],
        ["qn_test_take_text", { text: ["x"] }],
        ["abcdef", {}],
        ["a".repeat(29), {}],
      ];
      const out = [];
      for (const [cmd, args] of calls) {
        const json = JSON.stringify(args);
        out.push([cmd, await byMessage(cmd, json), await byBody(encodeURIComponent(cmd), json)]);
      }
      out.push(["duplicate", await byMessage("qn_test_payload", '{"bytes":1,"bytes":2}'),
        await byBody("qn_test_payload", '{"bytes":1,"bytes":2}')]);
      return out;`);
    for (const [cmd, message, body] of r) {
      assert.equal(message.ok, false, cmd);
      assert.deepEqual(body, message, cmd);
    }
    assert.equal(r[1][1].error, "invalid args `bytes` for command `qn_test_payload`: command qn_test_payload missing required key bytes");
    assert.equal(r.at(-1)[1].error, "duplicate field `bytes` at line 1 column 18");
  });

  test("a long document goes as a raw body in parts and comes back as a raw answer, byte for byte", async () => {
    // The store must not save its own document over the one written here.
    await pageValue(session, `
      const store = window.__qnTest.store;
      await store.getState().flush();
      await store.settled();
      store.getState().setReadOnly(true);
      return true;`);
    const r = await pageValue(session, `
      const storage = window.__qnTest.storage;
      // NUL, Cyrillic, an emoji pair across every part border the bridge may pick.
      const unit = "Задача \\u0000 😀 \\"кавычки\\" \\\\ ";
      const doc = JSON.stringify({ schemaVersion: 19, notes: [{ id: "n", text: unit.repeat(60000) }] });
      await storage.writeKestrixJson(doc);
      const back = await storage.readKestrixJson();
      return { length: doc.length, same: back === doc, doc };`);
    assert.ok(r.length > 2 * 512 * 1024, `only ${r.length} units`);
    assert.equal(r.same, true);
    assert.equal(readFileSync(path.join(root, "kestrix.json"), "utf8"), r.doc);
    await pageValue(session, "window.__qnTest.store.getState().setReadOnly(false); return true;");
  });

  test("a split document's parts and a snapshot travel as raw bodies and answers", async () => {
    writeFileSync(path.join(root, "backups", "2026-01-02.json"), "снимок ".repeat(50000));
    const r = await pageValue(session, `
      const store = window.__qnTest.store;
      await store.getState().load();
      const content = "Страница 😀 \u0000 ".repeat(30000);
      const s = store.getState();
      const features = s.data.settings.features;
      s.persist({ ...s.data,
        settings: { ...s.data.settings, features: { ...features, gpuEngine: { ...features.gpuEngine, enabled: true, split: true } } },
        pages: [{ id: "p1", title: "Длинная", content, parentId: null, ownerKind: null, ownerId: null }] });
      await store.getState().flush();
      await store.getState().load();
      const again = store.getState();
      const snapshot = await window.__qnTest.storage.readBackup("2026-01-02.json");
      return { loadError: again.loadError, same: again.data.pages.find((p) => p.id === "p1")?.content === content,
        length: content.length, snapshot: snapshot.length };`);
    assert.equal(r.loadError, null);
    assert.ok(r.length > 64 * 1024);
    assert.equal(r.same, true);
    assert.equal(JSON.parse(readFileSync(path.join(root, "kestrix.json"), "utf8")).split.kind, "qn-split");
    assert.equal(r.snapshot, "снимок ".length * 50000);
  });
});
