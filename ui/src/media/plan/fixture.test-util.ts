// Environments, descriptions and a symbolic runner of compiled frames for the planner's tests.
import type { FrameDesc, FrameLayer, FrameRef } from "../../montage/effects/frameDesc";
import type { MediaSource, TimelineClip } from "../../montage/types";
import { handleHash } from "../engine/handleHash";
import { BLEND_OP, PASS } from "../fx";
import { FX_MARK } from "./fxMarker.test-util";
import { SEG, type CompiledFrame, type Env } from "./types";

export { FX_MARK };

export const sourceHandle = (id: string) => handleHash(`v:${id}`);

export function testEnv(over: Partial<Env> = {}): Env {
  return {
    W: 1280,
    H: 720,
    exact: true,
    stage8: true,
    precision: 0,
    linear: false,
    k: 1,
    fix: false,
    t: 0,
    frame: 0,
    compute: false,
    route: () => "gpu",
    keyPrefix: "",
    featherShader: false,
    precompAsSource: false,
    source: (_l, clip, source) => ({ handle: sourceHandle(clip.id), w: source?.w ?? 1280, h: source?.h ?? 720 }),
    matte: (clip) => ({ handle: handleHash(`m:${clip.id}`), w: 1280, h: 720 }),
    fxImages: () => ({}),
    matteSource: () => null,
    nested: () => null,
    ...over,
  };
}

export const media = (id: string, w: number, h: number, kind: MediaSource["kind"] = "media"): MediaSource =>
  ({ id, binId: null, kind, mediaId: id, compId: kind === "comp" ? id : null, seq: null, name: id, duration: 10, w, h, fps: 25, hasAudio: false, hasVideo: true, proxy: null }) as MediaSource;

export interface TestLayer {
  id: string;
  clip?: Partial<TimelineClip> | null;
  source?: MediaSource | null;
  layer?: Partial<FrameLayer>;
  mb?: FrameRef["mb"];
}

export function describeFrame(layers: TestLayer[], over: Partial<FrameDesc> = {}): FrameDesc {
  return {
    area: "montage",
    w: 1280,
    h: 720,
    t: 0,
    bg: "#000",
    layers: layers.map((l) => ({ id: l.id, kind: "media", parent: -1, flags: 0, extra: { track: "v1" }, ...l.layer })),
    refs: layers.map((l) => ({
      clip: l.clip === null ? null : ({ id: l.id, at: 0, in: 0, out: 10, ...l.clip } as TimelineClip),
      source: l.source ?? null,
      adj: null,
      mb: l.mb ?? null,
    })),
    ...over,
  };
}

/** The passes of the job's ops segments, in order. */
export const passesOf = (job: CompiledFrame) => job.segs.flatMap((s) => s.passes);

/**
 * Runs a compiled frame on names instead of pictures: every texture is the
 * list of what was drawn into it, effect marks wrap what they processed.
 */
export function runNames(job: CompiledFrame, names: Map<number, string>): { frame: string[]; kept: Map<number, string[]>; freed: number[] } {
  const kept = new Map<number, string[]>();
  const freed: number[] = [];
  const stack: string[][] = [[]];
  const merge = (a: string[], b: string[]) => [...a, ...b.filter((x) => !a.includes(x))];
  for (const s of job.segs) {
    if (s.kind === SEG.push) stack.push([]);
    else if (s.kind === SEG.pop) kept.set(s.out, stack.pop()!);
    else if (s.kind === SEG.snap) kept.set(s.out, [...stack[stack.length - 1]!]);
    else if (s.kind === SEG.free) {
      freed.push(s.out);
      kept.delete(s.out);
    } else {
      let current = stack[stack.length - 1]!;
      const slots = new Map<number, string[]>();
      const read = (n: number) => (n === 0 ? current : (slots.get(n) ?? []));
      for (const p of s.passes) {
        const input = read(p.src);
        const aux = p.handle ? (kept.get(p.handle) ?? [names.get(p.handle) ?? `#${p.handle}`]) : p.aux ? read(p.aux) : [];
        let out: string[];
        if (p.kind === FX_MARK) out = [`fx(${input.join("+")})`];
        else if ((p.kind === PASS.place || p.kind === PASS.mblur) && (p.u[1] === 1 || p.u[0] === 2)) out = [...aux];
        else if (p.kind === PASS.blend && p.u[0] === BLEND_OP.alphamerge) out = input;
        else if (p.kind === PASS.place || p.kind === PASS.mblur || p.kind === PASS.blend) out = merge(input, aux);
        else out = aux.length ? [...aux] : [...input];
        if (p.dst === 0) current = out;
        else slots.set(p.dst, out);
      }
      stack[stack.length - 1] = current;
    }
  }
  return { frame: stack[0]!, kept, freed };
}
