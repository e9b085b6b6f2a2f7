// What the recorder samples of the open session view: the stage or board
// under the pointer, the frame shown (or the active tile), the playback of
// the version, the zoom and pan or the board's view, and the looks on.
import type { ReviewSession, ReviewVersion } from "../model/session";
import type { SamplerSources } from "./sampler";

export interface ViewNow {
  s: ReviewSession;
  active: ReviewVersion | null;
  fxHidden: boolean;
}

interface PlayerLike {
  state(): { t: number; playing: boolean };
}

const el = (sel: string): HTMLElement | null => document.querySelector<HTMLElement>(sel);
const numbers = (v: string | undefined): number[] => (v ?? "").split(",").map(Number).filter((n) => Number.isFinite(n));

/** The notes of the version whose looks are on: some look effect on, and looks not switched off. */
export function looksOn(v: ReviewVersion | null, hidden: boolean): Record<string, boolean> {
  const out: Record<string, boolean> = {};
  if (!v) return out;
  for (const c of v.comments) {
    if (!Array.isArray(c.fx) || c.fx.length === 0) continue;
    out[c.id] = !hidden && c.fx.some((fx) => fx.on !== false);
  }
  return out;
}

export function walkSources(now: () => ViewNow, player: PlayerLike): Omit<SamplerSources, "time" | "paused"> {
  const board = () => el(".qn-wb");
  return {
    area: () => board() ?? el(".qn-rv__stage"),
    frame: () => (board() ? el(".qn-wb__tile--on") : el(".qn-rv__frame"))?.getBoundingClientRect() ?? null,
    board: () => board()?.getBoundingClientRect() ?? null,
    playback: () => {
      const v = now().active;
      if (!v) return null;
      if (v.kind !== "video") return { sec: 0, playing: false, ver: v.n };
      const p = player.state();
      return { sec: p.t, playing: p.playing, ver: v.n };
    },
    view: () => {
      const v = now().active;
      const ver = v?.n ?? 0;
      const rect = el("[data-wb-view]")?.dataset.wbView;
      if (board() && rect) {
        const [a = 0, b = 0, c = 0, d = 0] = numbers(rect);
        return { mode: 1, ver, a, b, c, d };
      }
      const stage = el(".qn-rv__stage");
      if (!stage) return null;
      const z = Number(stage.dataset.rvZoom ?? 1);
      const [x = 0, y = 0] = numbers(stage.dataset.rvPan);
      return { mode: 0, ver, a: Number.isFinite(z) ? z : 1, b: x, c: y, d: 0 };
    },
    looks: () => looksOn(now().active, now().fxHidden),
    video: () => (now().active?.kind === "video" ? (el(".qn-rv__stage video") as HTMLMediaElement | null) : null),
  };
}
