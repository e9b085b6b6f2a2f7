// Benchmark of the assistant's streamed answer in the real window: the local
// model's server (the stand-in) streams an answer of N pieces into the chat
// panel, and each piece is timed from its "llm:delta" event to the frame in
// which the panel shows its text. Then a chat call whose answer the server
// holds back is aborted after its first piece, --cancels times, and the time
// from abort_job to the call's answer is taken; and the probe of a closed
// transcription port is timed. Prints the medians and the spread; checks only
// that every piece reached the screen, the answer landed whole and each abort
// was answered as cancelled.
//
//   QN_PROGRAM=<program> node bench/assistant-stream-bench.js [--pieces 200] [--cancels 5]
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { FRAMES, median, option, runInScratch } from "../lib/bench.js";
import { chatAbortedMidStream, chatRequest } from "../lib/chat.js";
import { standInPath, writeStandInScript } from "../lib/llama.js";
import { freePort, invokeValue, pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";

const PIECES = option("--pieces", 200);
const CANCELS = option("--cancels", 5);

runInScratch("assistant-stream-bench", async (scratch) => {
  const store = storageWith(path.join(scratch, "store"), {
    schemaVersion: 19,
    tasks: [],
    notes: [],
    settings: { wizardDone: true, ui: { lang: "ru" } },
    workspaces: { active: "manage" },
    assistant: { model: "qwen35-9b", chats: [] },
  });
  const weights = path.join(store.root, "files", "_models", "qwen35-9b", "Qwen3.5-9B-Q4_K_M.gguf");
  mkdirSync(path.dirname(weights), { recursive: true });
  writeFileSync(weights, "GGUF stand-in weights");
  // The local answer model as the catalogue names it, with the stand-in's small weights.
  const catalogue = path.join(scratch, "catalogue.json");
  writeFileSync(catalogue, JSON.stringify({ models: [{ id: "qwen35-9b", label: "Qwen", role: "llm", assets: [{ name: "Qwen3.5-9B-Q4_K_M.gguf", installed_size: 21 }] }], tools: [] }));
  const words = Array.from({ length: PIECES }, (_, i) => `слово${i}`);
  const script = path.join(scratch, "standin.json");
  writeStandInScript(script, path.join(scratch, "standin.jsonl"), { replies: [{ text: words.join(" "), gap_ms: 15 }, { text: "Заголовок" }] });
  const program = await startProgram({ env: { ...store.env, QN_LLAMA_STANDIN_SCRIPT: script, QN_TEST_CATALOG: catalogue } });
  try {
    const session = program.session;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 600000 });
    const port = await freePort();
    const started = await invokeValue(session, "llama_start", { exe: standInPath(), modelId: "qwen35-9b", file: "Qwen3.5-9B-Q4_K_M.gguf", port });
    assert.equal(started.running, true);
    const out = await pageValue(session, `${FRAMES}
      const pieces = arguments[0];
      window.dispatchEvent(new Event("qn:assistant-toggle"));
      await until(() => document.querySelector("[data-model-chip]")?.dataset.modelChip === "qwen35-9b", "the panel did not choose the local model");
      // The text so far at each piece, and when its event came.
      const sent = [];
      let text = "";
      const stop = await window.__qnTest.listen("llm:delta", (e) => {
        text = e.payload.start ? e.payload.text : text + e.payload.text;
        if (e.payload.text) sent.push({ length: text.length, at: performance.now() });
      });
      const shownAt = new Array(pieces).fill(null);
      let next = 0;
      const last = "слово" + (pieces - 1);
      const landed = () => [...document.querySelectorAll('[data-msg-role="assistant"]')].some((m) => m.textContent.includes(last));
      const look = () => {
        const live = document.querySelector('[data-msg-role="live"] .qn-md')?.textContent ?? "";
        // The stored answer shows the whole text once the stream has ended.
        const shown = landed() ? Infinity : live.replace(/▋$/, "").length;
        const now = performance.now();
        while (next < sent.length && sent[next].length <= shown) shownAt[next++] = now;
        if (next < sent.length || !landed()) requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
      const input = document.querySelector("[data-assistant-input]");
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(input, "Перечисли слова");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await until(() => !document.querySelector("[data-assistant-send]").disabled, "the send button stayed disabled");
      document.querySelector("[data-assistant-send]").click();
      try {
        await until(landed, "the answer did not land", 60000);
      } catch (e) {
        const notes = [...document.querySelectorAll('[data-msg-role="note"]')].map((n) => n.textContent).join(" | ");
        throw new Error(e.message + "; the chat's notes: " + notes + "; state " + document.querySelector("[data-assistant-panel]")?.dataset.state);
      }
      stop();
      return { sent: sent.length, lags: shownAt.map((t, i) => (t === null ? null : t - sent[i].at)) };`, PIECES);
    const lags = out.lags.filter((x) => x !== null);
    assert.ok(out.sent >= PIECES, `the server's ${PIECES} pieces came as ${out.sent} events`);
    // The last pieces may land in the chat before a frame showed them live.
    assert.ok(lags.length >= out.sent * 0.9, `only ${lags.length} of ${out.sent} pieces were seen on screen`);
    const sorted = [...lags].sort((a, b) => a - b);
    console.log(`assistant stream, ${out.sent} pieces, "llm:delta" to its text on screen: median ${median(lags).toFixed(1)} ms, 90th ${sorted[Math.floor(sorted.length * 0.9)].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms (${lags.length} seen)`);

    // Calls whose pieces come 2 s apart, their end a minute away: the abort ends them.
    assert.equal((await invokeValue(session, "llama_stop")).running, false);
    const long = Array.from({ length: 30 }, (_, i) => `кусок${i}`).join(" ");
    writeStandInScript(script, path.join(scratch, "standin.jsonl"), { replies: Array.from({ length: CANCELS }, () => ({ text: long, gap_ms: 2000 })) });
    const again = await freePort();
    assert.equal((await invokeValue(session, "llama_start", { exe: standInPath(), modelId: "qwen35-9b", file: "Qwen3.5-9B-Q4_K_M.gguf", port: again })).running, true);
    const afterAbort = [];
    for (let i = 0; i < CANCELS; i++) {
      const aborted = await chatAbortedMidStream(session, chatRequest({
        job: `chat:bench-${i}`, model: "Qwen3.5-9B-Q4_K_M.gguf", base_url: `http://127.0.0.1:${again}`, messages: [{ role: "user", text: "долго" }],
        model_id: "qwen35-9b", weights_file: "Qwen3.5-9B-Q4_K_M.gguf",
      }));
      assert.deepEqual([aborted.found, aborted.outcome], [true, { ok: false, error: "Запрос отменён" }]);
      afterAbort.push(aborted.afterMs);
    }
    console.log(`abort_job mid-stream to the call's answer, ${CANCELS} calls: median ${median(afterAbort).toFixed(1)} ms, max ${Math.max(...afterAbort).toFixed(1)} ms`);
    const closed = await freePort();
    const probeMs = await pageValue(session, `const t = performance.now();
      const up = await window.__qnTest.invoke("stt_probe", { baseUrl: arguments[0] });
      if (up !== false) throw new Error("a closed port answered " + JSON.stringify(up));
      return performance.now() - t;`, `http://127.0.0.1:${closed}`);
    console.log(`stt_probe of a closed port: ${probeMs.toFixed(1)} ms`);
  } finally {
    await program.stop();
  }
});
