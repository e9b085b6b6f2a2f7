// The composition format question after the first video clip of another
// size: a remembered answer acts at once, otherwise the dialog asks.
import { appStore } from "../core/store/appStore";
import { toast } from "../frame";
import type { ClipFormat, EditSession, WorkingTimeline } from "../montage";
import { editText } from "../montage/texts";
import { adaptComposition } from "./comps/apply";
import { workingCopyOf } from "./comps/settings";

export type FormatAnswer = "change" | "keep";

export interface FormatAsk {
  format: ClipFormat;
  comp: { w: number; h: number; fps: number };
  answer(choice: FormatAnswer, remember: boolean): void;
}

type Listener = (ask: FormatAsk | null) => void;
const listeners = new Set<Listener>();
let pending: FormatAsk | null = null;

export const pendingFormatAsk = (): FormatAsk | null => pending;
export function subscribeFormatAsk(fn: Listener): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}
function publish(next: FormatAsk | null): void {
  pending = next;
  for (const fn of [...listeners]) fn(next);
}

/** Takes the composition to the clip's format the way the settings dialog would (layers anchored, clips on the new grid), the clip itself filling the new frame. */
export function applyCompFormat(tl: WorkingTimeline, f: ClipFormat): WorkingTimeline {
  const fps = f.fps > 0 ? Math.round(f.fps * 1000) / 1000 : tl.fps;
  const { sources, bins, ...comp } = tl;
  const out = adaptComposition(comp, sources, { ...workingCopyOf(comp), w: f.w, h: f.h, fps }, f);
  return { ...out.comp, sources, bins };
}

const remembered = (): FormatAnswer | null => {
  const v = appStore.getState().data?.settings?.compFmtAnswer;
  return v === "change" || v === "keep" ? v : null;
};

function remember(answer: FormatAnswer | null): void {
  const { data, persist } = appStore.getState();
  if (!data) return;
  const settings = { ...data.settings };
  if (answer) settings.compFmtAnswer = answer;
  else delete settings.compFmtAnswer;
  persist({ ...data, settings });
}

const fpsText = (v: number) => String(Math.round(v * 1000) / 1000);

/** Called by the session after a final commit that brought a clip of another format. */
export function askFormat(session: EditSession, format: ClipFormat): void {
  const change = () => session.commit(applyCompFormat(session.timeline(), format), { history: false });
  const stored = remembered();
  if (stored === "keep") return;
  if (stored === "change") {
    change();
    toast(editText("fmt_applied", `${format.w}×${format.h}`, fpsText(format.fps)), { label: editText("fmt_ask_again"), run: () => remember(null) });
    return;
  }
  const tl = session.timeline();
  publish({
    format,
    comp: { w: tl.w, h: tl.h, fps: tl.fps },
    answer: (choice, keep) => {
      publish(null);
      if (keep) remember(choice);
      if (choice === "change") change();
    },
  });
}

export { fpsText };
