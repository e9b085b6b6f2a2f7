// A call whose answer the native side also keeps under a claim key: when
// the web view was suspended and the reply of the call itself is lost, a
// look at the kept answer settles the call instead. It settles once.
import { jobsApi } from "../core/native/jobs";

export const CLAIM_POLL_MS = 4000;

let counter = 0;

function randomPart(): string {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => (b % 36).toString(36)).join("");
}

export const claimKey = (): string => ["call", Date.now().toString(36), (counter++).toString(36), randomPart()].join("-");

const WINDOW_EVENTS = ["focus", "pageshow"] as const;
const DOCUMENT_EVENTS = ["visibilitychange", "resume"] as const;

export function withClaim<T>(invoke: (claim: string) => Promise<T>, key: string = claimKey()): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    let timer: ReturnType<typeof setInterval> | null = null;
    const cleanup = () => {
      if (timer !== null) clearInterval(timer);
      for (const name of WINDOW_EVENTS) globalThis.window?.removeEventListener(name, peek);
      for (const name of DOCUMENT_EVENTS) globalThis.document?.removeEventListener(name, peek);
      void jobsApi.ack(key).catch(() => undefined);
    };
    const settle = (ok: boolean, value: unknown) => {
      if (settled) return;
      settled = true;
      cleanup();
      if (ok) resolve(value as T);
      else reject(value);
    };
    function peek(): void {
      if (settled) return;
      jobsApi.peek(key).then(
        (answer) => {
          if (!answer) return;
          if ("ok" in answer) settle(true, answer.ok);
          else settle(false, answer.err);
        },
        () => undefined, // the next look may see it
      );
    }
    timer = setInterval(peek, CLAIM_POLL_MS);
    for (const name of WINDOW_EVENTS) globalThis.window?.addEventListener(name, peek);
    for (const name of DOCUMENT_EVENTS) globalThis.document?.addEventListener(name, peek);
    let started: Promise<T>;
    try {
      started = invoke(key);
    } catch (e) {
      started = Promise.reject(e);
    }
    started.then(
      (value) => settle(true, value),
      (error) => settle(false, error),
    );
  });
}
