// The assistant's chat call from the page: a request record with the
// interface's defaults, one call run to its answer with the "llm:delta"
// events of its job, and one call cancelled with abort_job once its first
// piece has arrived.
import { pageValue } from "./session.js";
import { until } from "./x11.js";

/** An LlmReq of kind "local" with every member, `fields` over the defaults. */
export const chatRequest = (fields) => ({
  kind: "local", job: "", model: "", base_url: "", system: "", messages: [], tools: null, max_tokens: 0,
  temperature: 0, think: true, model_id: "", weights_file: "", claim: "", ...fields,
});

/** The call's reply and the deltas of its job, in order. */
export const streamedChat = (session, req) =>
  pageValue(session, `
    const deltas = [];
    const stop = await window.__qnTest.listen("llm:delta", (e) => { if (e.payload.job === ${JSON.stringify(req.job)}) deltas.push(e.payload); });
    try {
      return { reply: await window.__qnTest.invoke("llm_chat", { req: ${JSON.stringify(req)} }), deltas };
    } finally {
      stop();
    }`);

/**
 * Starts the call, waits for its first piece, aborts its job and waits for
 * the answer: whether abort_job found the job, the call's outcome
 * ({ok, value} or {ok: false, error}) and how long after the abort it came.
 */
export async function chatAbortedMidStream(session, req) {
  const slot = `__chat_${req.job.replace(/[^A-Za-z0-9]/g, "_")}`;
  await pageValue(session, `
    const seen = { deltas: 0, outcome: null };
    window.${slot} = seen;
    seen.stop = await window.__qnTest.listen("llm:delta", (e) => { if (e.payload.job === ${JSON.stringify(req.job)}) seen.deltas += 1; });
    window.__qnTest.invoke("llm_chat", { req: ${JSON.stringify(req)} }).then(
      (value) => { seen.outcome = { ok: true, value, at: performance.now() }; },
      (error) => { seen.outcome = { ok: false, error: error instanceof Error ? error.message : error, at: performance.now() }; });`);
  await until(() => session.executeScript(`return window.${slot}.deltas;`), `${req.job}: no piece arrived`, 20000);
  const asked = await pageValue(session, `
    const at = performance.now();
    return { found: await window.__qnTest.invoke("abort_job", { key: ${JSON.stringify(req.job)} }), at };`);
  const outcome = await until(() => session.executeScript(`return window.${slot}.outcome;`), `${req.job}: no answer after the abort`, 5000);
  await pageValue(session, `window.${slot}.stop(); delete window.${slot};`);
  const { at, ...rest } = outcome;
  return { found: asked.found, outcome: rest, afterMs: at - asked.at };
}
