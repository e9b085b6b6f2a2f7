// The page's one audio context: made on first need, resumed on the first
// pointer or key press when the web view holds it suspended until a gesture,
// and sent to the chosen output device.
import { audioChoiceOf } from "../../core/model/audioChoice";
import { appStore } from "../../core/store/appStore";

type Ctx = AudioContext & { setSinkId?: (id: string) => Promise<void> };

let shared: Ctx | null = null;

/** The saved output device id, or null for the system's default. */
function savedOutput(): string | null {
  const out = (appStore.getState().data?.settings as { audioOut?: unknown } | undefined)?.audioOut;
  return audioChoiceOf(out)?.id || null;
}

/** The system's refusal of the last output switch ("" when it gave no reason), or null when it took it. */
let refusal: string | null = null;
export const OUTPUT_STATE_EVENT = "qn-audio-out-state";

export const outputRefusal = (): string | null => refusal;

function noteRefusal(next: string | null): void {
  if (next === refusal) return;
  refusal = next;
  window.dispatchEvent(new Event(OUTPUT_STATE_EVENT));
}

function applyOutput(ctx: Ctx, id: string | null): void {
  if (typeof ctx.setSinkId !== "function") return;
  ctx.setSinkId(id ?? "").then(
    () => noteRefusal(null),
    (e: unknown) => noteRefusal(e instanceof Error ? e.message : typeof e === "string" ? e : ""),
  );
}

function resumeOnGesture(ctx: Ctx): void {
  const resume = () => {
    window.removeEventListener("pointerdown", resume, true);
    window.removeEventListener("keydown", resume, true);
    if (ctx.state === "suspended") ctx.resume().catch(() => undefined);
  };
  window.addEventListener("pointerdown", resume, true);
  window.addEventListener("keydown", resume, true);
}

/** The shared context, or null where the web view has no Web Audio. */
export function sharedContext(): AudioContext | null {
  if (shared && shared.state !== "closed") return shared;
  const Make = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
  if (!Make) return null;
  try {
    shared = new Make({ latencyHint: "interactive" }) as Ctx;
  } catch {
    return null;
  }
  const ctx = shared;
  if (ctx.state === "suspended") resumeOnGesture(ctx);
  applyOutput(ctx, savedOutput());
  window.addEventListener("qn-audio-out", (e) => {
    const detail = (e as CustomEvent).detail;
    applyOutput(ctx, typeof detail === "string" ? detail || null : savedOutput());
  });
  navigator.mediaDevices?.addEventListener?.("devicechange", () => applyOutput(ctx, savedOutput()));
  return ctx;
}

/** The shared context when it exists already (never makes one). */
export const existingContext = (): AudioContext | null => (shared && shared.state !== "closed" ? shared : null);
