// The review's hue lookup tables, made by the lookup worker (on the page
// thread only when workers are refused) and kept by their curves, so the
// page never builds a 64³ table in the middle of a frame.
import { enabledEffects } from "../../editor/effects/registry";
import type { TimelineClip } from "../../editor/montage/types";
import { hueCurves } from "../fx";
import { HALD_SIDE } from "../fx/packers/colourFamily";
import type { FxImage } from "../fx/passes";
import { hueLut } from "../workers";
import type { FxImages } from "./types";

type Curves = { hue: number[]; sat: number[]; lum: number[] };
export type HueLut = (key: string, t: Curves) => Promise<Uint8Array | null>;

/** Tables kept, the most recently used last. */
export const TABLES_KEPT = 8;
/** A worker that has not answered by then is not waited for: the packer makes the table itself. */
export const LOOKUP_WAIT_MS = 5000;

/** The dry compile's stand-in: the table's size without its bytes. */
const DRY: FxImage = { w: HALD_SIDE, h: HALD_SIDE, data: new Uint8Array(0) };

export type Lookups = FxImages | { pending: Promise<void> };

export class HueLookups {
  /** Made tables by curves; null when the worker had none for them (the packer then makes its own). */
  private made = new Map<string, FxImage | null>();
  private asked = new Map<string, Promise<void>>();

  constructor(
    private readonly make: HueLut = hueLut,
    private readonly waitMs = LOOKUP_WAIT_MS,
  ) {}

  /** The clip's hue tables by effect index, or the promise of the ones still being made. */
  of(clip: Pick<TimelineClip, "effects" | "fxOff">, dry = false): Lookups {
    const out: FxImages = {};
    let pending: Promise<void> | null = null;
    enabledEffects(clip).forEach((fx, index) => {
      if (fx.type !== "hue") return;
      const curves = hueCurves(fx);
      if (!curves) return;
      const key = `hue:${curves.hue.join(",")}|${curves.sat.join(",")}|${curves.lum.join(",")}`;
      const got = this.lookup(key, curves);
      if (got === undefined) pending ??= this.asked.get(key)!;
      if (got) out[index] = got;
      else if (dry && got === undefined) out[index] = DRY;
    });
    return pending && !dry ? { pending } : out;
  }

  /** A made table, null for none, undefined while the worker works on it. */
  private lookup(key: string, curves: Curves): FxImage | null | undefined {
    if (this.made.has(key)) {
      const img = this.made.get(key)!;
      this.made.delete(key);
      this.made.set(key, img);
      return img;
    }
    if (!this.asked.has(key)) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const late = new Promise<null>((r) => (timer = setTimeout(() => r(null), this.waitMs)));
      const done = Promise.race([this.make(key, curves), late]).then(
        (rgba) => this.keep(key, rgba),
        () => this.keep(key, null),
      ).finally(() => clearTimeout(timer));
      this.asked.set(key, done);
    }
    return undefined;
  }

  private keep(key: string, rgba: Uint8Array | null): void {
    this.asked.delete(key);
    this.made.set(key, rgba && rgba.length === HALD_SIDE * HALD_SIDE * 4 ? { w: HALD_SIDE, h: HALD_SIDE, data: rgba } : null);
    while (this.made.size > TABLES_KEPT) this.made.delete(this.made.keys().next().value!);
  }
}

/** The review viewer's tables. */
export const hueLookups = new HueLookups();
