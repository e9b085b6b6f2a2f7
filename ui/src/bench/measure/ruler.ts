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
