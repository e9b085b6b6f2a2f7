// The command dispatcher seen from the page: both kinds of command answer,
// and a waiting task does not hold up another. The round-trip figures are
// the channel benchmark's.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { inPage, startProgram, waitForBridge, sharedProgram } from "../lib/session.js";

describe("command dispatcher", () => {
  let session;
  sharedProgram((s) => (session = s));

  test("a main-thread command and a task command both answer, also with a reply of 1 MiB", async () => {
    const main = await inPage(session, `return await window.__qnTest.invoke("qn_test_main", {});`);
    assert.deepEqual(main, { ok: true, value: { mainThread: true } });
    const task = await inPage(session, `return await window.__qnTest.invoke("qn_test_payload", { bytes: 3 });`);
    assert.deepEqual(task, { ok: true, value: "xxx" });
    const long = await inPage(session, `const reply = await window.__qnTest.invoke("qn_test_payload", { bytes: 1048576 }); return [reply.length, /^x+$/.test(reply)];`);
    assert.deepEqual(long, { ok: true, value: [1048576, true] });
  });

  test("refusals reach the page as the dispatcher's texts", async () => {
    const result = await inPage(session, `
      const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: e instanceof Error ? e.message : e }));
      return [
        await settle(window.__qnTest.invoke("qn_test_Payload", { bytes: 1 })),
        await settle(window.__qnTest.invoke("qn_test_payload", {})),
        await settle(window.__qnTest.invoke("qn_test_payload", { bytes: -1 })),
      ];
    `);
    assert.equal(result.ok, true, JSON.stringify(result));
    const texts = result.value.map((r) => String(r.e));
    assert.match(texts[0], /Command qn_test_Payload not found/);
    assert.match(texts[1], /invalid args `bytes` for command `qn_test_payload`: command qn_test_payload missing required key bytes/);
    assert.match(texts[2], /invalid args `bytes` for command `qn_test_payload`: invalid value: integer `-1`, expected u32/);
  });

  test("a second task command is not held up by first ones that wait", async () => {
    const result = await inPage(session, `
      const t0 = performance.now();
      const order = [];
      // More waiting calls than the runtime has workers: a wait that held a
      // worker would starve the quick calls.
      const waiting = [];
      for (let i = 0; i < 64; i++) {
        waiting.push(window.__qnTest.invoke("qn_test_wait", { ms: 1500, tag: "slow" }).then((v) => { order.push(v.tag); return performance.now() - t0; }));
      }
      const slow = Promise.all(waiting).then((all) => Math.min(...all));
      const quick = [];
      for (let i = 0; i < 8; i++) {
        quick.push(window.__qnTest.invoke("qn_test_wait", { ms: 50, tag: "quick" + i }).then((v) => { order.push(v.tag); return performance.now() - t0; }));
      }
      const quickMs = await Promise.all(quick);
      const slowMs = await slow;
      return { order, quickMax: Math.max(...quickMs), slowMs };
    `);
    assert.equal(result.ok, true, JSON.stringify(result));
    const { order, quickMax, slowMs } = result.value;
    assert.equal(order[order.length - 1], "slow");
    assert.ok(quickMax < slowMs, `quick calls ended at ${quickMax} ms, the waiting one at ${slowMs} ms`);
    assert.ok(slowMs >= 1400, `a waiting call answered after ${slowMs} ms`);
    assert.equal(order.slice(0, 8).every((tag) => tag.startsWith("quick")), true, order.join(","));
  });
});
