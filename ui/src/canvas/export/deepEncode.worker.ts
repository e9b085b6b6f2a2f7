// The engine's float pixels encoded as a 16-bit PNG or a float EXR off the
// page thread.
import { encodeDeepOnPage, type DeepAnswer, type DeepAsk } from "./deepEncode";

self.onmessage = async (e: MessageEvent<DeepAsk>) => {
  const { id, kind, data, w, h } = e.data;
  let answer: DeepAnswer;
  try {
    answer = { id, blob: await encodeDeepOnPage(kind, data, w, h) };
  } catch (err) {
    answer = { id, error: err instanceof Error ? err.message : String(err) };
  }
  self.postMessage(answer);
};
