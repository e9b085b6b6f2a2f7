// Gestures on the timeline ruler and the transport.
import { sleep } from "../io";
import { rulerEl, transportButton, transportPlaying } from "./counters";

function rulerPointer(type: string, x: number, pointerId: number, pressed: boolean): void {
  const ruler = rulerEl();
  if (!ruler) return;
  const r = ruler.getBoundingClientRect();
  const init = {
    bubbles: true,
    cancelable: true,
    clientX: x,
    clientY: r.top + r.height / 2,
    pointerId,
    isPrimary: true,
    button: type === "pointermove" ? -1 : 0,
    buttons: pressed ? 1 : 0,
  };
  ruler.dispatchEvent(new PointerEvent(type, init));
  window.dispatchEvent(new PointerEvent(type, init));
}

export const rulerPress = (x: number, id: number) => rulerPointer("pointerdown", x, id, true);
export const rulerMove = (x: number, id: number) => rulerPointer("pointermove", x, id, true);
export const rulerRelease = (x: number, id: number) => rulerPointer("pointerup", x, id, false);

export function rulerClick(x: number, id: number): void {
  rulerPress(x, id);
  rulerMove(x, id);
  rulerRelease(x, id);
}

export function goToStart(): void {
  const init = { key: "Home", code: "Home", bubbles: true, cancelable: true };
  (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", init));
  window.dispatchEvent(new KeyboardEvent("keydown", init));
}

const playing = transportPlaying;

/** Space on the body, or the transport button when Space did not start playback. */
export async function togglePlay(): Promise<void> {
  const before = playing();
  const init = { key: " ", code: "Space", bubbles: true, cancelable: true };
  document.body.dispatchEvent(new KeyboardEvent("keydown", init));
  document.body.dispatchEvent(new KeyboardEvent("keyup", init));
  await sleep(150);
  if (playing() === before) transportButton()?.click();
}

export interface SeekSpan {
  /** Ruler x of time 0 and of the timeline's end (or the ruler's usable edges when no clip shows the scale). */
  lo: number;
  hi: number;
  end: number;
}

/**
 * The ruler's x range from time 0 to just before the end, from a shown clip
 * box's place and width: a press past the end would stop playback there.
 */
export function seekSpan(ruler: { left: number; right: number }, clip: { left: number; right: number; at: number; dur: number } | null, end: number): SeekSpan {
  const edges = { lo: ruler.left + 20, hi: ruler.right - 20, end };
  if (!clip || !(clip.dur > 0) || !(clip.right > clip.left) || !(end > 0)) return edges;
  const px = (clip.right - clip.left) / clip.dur;
  const x0 = clip.left - clip.at * px;
  return { lo: Math.max(ruler.left + 1, x0), hi: Math.min(ruler.right - 1, x0 + end * px - 2), end };
}

/**
 * Presses at the span's linear guess for the target, then halves towards it
 * until the answered playhead is within the tolerance; answers the playhead.
 */
export async function bisectSeek(target: number, span: SeekSpan, press: (x: number) => Promise<number>, tolerance = 1.5, steps = 6): Promise<number> {
  let { lo, hi } = span;
  const guess = span.end > 0 ? lo + ((hi - lo) * Math.min(Math.max(target, 0), span.end)) / span.end : (lo + hi) / 2;
  let x = Math.min(hi, Math.max(lo, guess));
  let ph = await press(x);
  for (let i = 0; i < steps && Math.abs(ph - target) > tolerance; i++) {
    if (ph < target) lo = x;
    else hi = x;
    x = (lo + hi) / 2;
    ph = await press(x);
  }
  return ph;
}
