// The page-element path's per-clip effect chain: the clip's audio effects as
// Web Audio nodes between the element's source node and the output.
import { logAction } from "../../core/actionlog";
import { t } from "../../core/texts";
import { audioFxOf, autoMakeup, type AudioFx } from "../../montage/effects/audio";
import type { TimelineClip } from "../../montage/clip";
import { acompFromRecord, type AcompParams } from "./dsp/acomp";
import { ACOMP_MODULE } from "./modules";
import { createNodeSync, isLoaded, loadModule } from "./worklets";

/** Q of the highpass band in dB: 20·log10(√½), a Butterworth response. */
export const HIGHPASS_Q = -3.0103;

export type NodeSpec =
  | { kind: "biquad"; type: BiquadFilterType; frequency: number; Q: number; gain: number }
  | { kind: "comp"; threshold: number; knee: number; ratio: number; attack: number; release: number }
  | { kind: "gain"; gain: number }
  | { kind: "acomp"; params: AcompParams };

export interface ChainFlags {
  /** The `export` engine switch: match the encoder's sound. */
  exportOn: boolean;
  /** The compressor processor is loaded in this context. */
  acomp: boolean;
}

const lin = (db: number): number => Math.pow(10, db / 20);

function fxNodes(fx: AudioFx, f: ChainFlags): NodeSpec[] {
  switch (fx.type) {
    case "eq":
      return fx.bands.map((b) =>
        b.kind === "highpass" ? { kind: "biquad", type: "highpass", frequency: b.f, Q: HIGHPASS_Q, gain: 0 } : { kind: "biquad", type: b.kind, frequency: b.f, Q: b.q, gain: b.g },
      );
    case "comp": {
      if (f.exportOn && f.acomp) return [{ kind: "acomp", params: acompFromRecord(fx) }];
      const threshold = f.exportOn ? Math.max(-100, fx.threshold - fx.knee / 2) : fx.threshold;
      const out: NodeSpec[] = [{ kind: "comp", threshold, knee: fx.knee, ratio: fx.ratio, attack: fx.attack / 1000, release: fx.release / 1000 }];
      if (f.exportOn) out.push({ kind: "gain", gain: lin(fx.makeup - autoMakeup(threshold, fx.knee, fx.ratio)) });
      else if (fx.makeup > 0.05) out.push({ kind: "gain", gain: lin(fx.makeup) });
      return out;
    }
    case "limit": {
      const out: NodeSpec[] = [];
      if (fx.gain > 0.05) out.push({ kind: "gain", gain: lin(fx.gain) });
      out.push({ kind: "comp", threshold: fx.ceiling, knee: 0, ratio: 20, attack: 0, release: fx.release / 1000 });
      if (f.exportOn) out.push({ kind: "gain", gain: lin(-autoMakeup(fx.ceiling, 0, 20)) });
      return out;
    }
  }
}

/** The nodes of a clip's enabled audio effects, in order. */
export const chainSpec = (clip: Pick<TimelineClip, "afx">, f: ChainFlags): NodeSpec[] =>
  audioFxOf(clip)
    .filter((fx) => fx.on)
    .flatMap((fx) => fxNodes(fx, f));

export interface BuiltChain {
  nodes: AudioNode[];
  /** The compressor's gain reduction in dB (0 without one). */
  reduction(): number;
}

/** Makes and connects the nodes of a spec; the first and last are the chain's ends. */
export function buildChain(ctx: BaseAudioContext, spec: readonly NodeSpec[]): BuiltChain {
  let comp: DynamicsCompressorNode | null = null;
  let acompDb = 0;
  const nodes = spec.map((s): AudioNode => {
    switch (s.kind) {
      case "biquad": {
        const n = ctx.createBiquadFilter();
        n.type = s.type;
        n.frequency.value = s.frequency;
        n.Q.value = s.Q;
        n.gain.value = s.gain;
        return n;
      }
      case "comp": {
        const n = ctx.createDynamicsCompressor();
        n.threshold.value = s.threshold;
        n.knee.value = s.knee;
        n.ratio.value = s.ratio;
        n.attack.value = s.attack;
        n.release.value = s.release;
        comp ??= n;
        return n;
      }
      case "gain": {
        const n = ctx.createGain();
        n.gain.value = s.gain;
        return n;
      }
      case "acomp": {
        const n = createNodeSync(ctx, ACOMP_MODULE, "qn-acomp", { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: s.params });
        n.port.onmessage = (e) => {
          const m = e.data as { type?: string; db?: number };
          if (m.type === "red" && typeof m.db === "number") acompDb = m.db;
        };
        return n;
      }
    }
  });
  for (let i = 1; i < nodes.length; i++) nodes[i - 1]!.connect(nodes[i]!);
  return { nodes, reduction: () => (comp ? comp.reduction : acompDb) };
}

/** The flags for a chain built now; the compressor processor is loaded on demand, and the first chain after loading uses it. */
export function chainFlags(ctx: BaseAudioContext, exportOn: boolean): ChainFlags {
  const hasWorklet = !!(ctx as { audioWorklet?: unknown }).audioWorklet && typeof AudioWorkletNode !== "undefined";
  const acomp = exportOn && hasWorklet && isLoaded(ctx, ACOMP_MODULE);
  if (exportOn && hasWorklet && !acomp) loadModule(ctx, ACOMP_MODULE).catch(() => undefined);
  return { exportOn, acomp };
}

export interface AttachResult {
  ok: boolean;
  suspended(): boolean;
  reduction(): number;
}

interface ElementGraph {
  source: MediaElementAudioSourceNode;
  /** The clip's level (track, clip, fades) ahead of its effects. */
  level: GainNode;
  chain: AudioNode[];
}

const graphs = new WeakMap<HTMLMediaElement, ElementGraph>();
const broken = new WeakSet<HTMLMediaElement>();
const latest = new Map<string, AttachResult>();

const refused = (ctx: BaseAudioContext | null): AttachResult => ({ ok: false, suspended: () => ctx?.state === "suspended", reduction: () => 0 });

function disconnect(nodes: readonly AudioNode[]): void {
  for (const n of nodes) {
    try {
      n.disconnect();
    } catch {
      // Never connected.
    }
  }
}

/**
 * Routes a media element through its level and the clip's effects (rebuilt
 * on every call). An element whose source node or chain failed stays on its
 * level alone and always answers ok false.
 */
export function attachChain(ctx: AudioContext, media: HTMLMediaElement, clip: Pick<TimelineClip, "id" | "afx">, exportOn: boolean): AttachResult {
  if (broken.has(media)) return refused(ctx);
  const flags = chainFlags(ctx, exportOn);
  let g = graphs.get(media);
  try {
    if (!g) {
      const source = ctx.createMediaElementSource(media);
      graphs.set(media, (g = { source, level: ctx.createGain(), chain: [] }));
      source.connect(g.level);
    }
    disconnect([g.level, ...g.chain]);
    const built = buildChain(ctx, chainSpec(clip, flags));
    g.chain = built.nodes;
    const ends = [g.level, ...built.nodes];
    for (let i = 1; i < ends.length; i++) ends[i - 1]!.connect(ends[i]!);
    ends[ends.length - 1]!.connect(ctx.destination);
    const result: AttachResult = { ok: true, suspended: () => ctx.state === "suspended", reduction: built.reduction };
    latest.set(clip.id, result);
    return result;
  } catch (e) {
    broken.add(media);
    logAction("edit", "warn", "ed.audio_graph_failed", { text: t("ed.audio_graph_failed"), error: e instanceof Error ? e.message : String(e) });
    // The element plays without effects: through its level to the output when it has a source node.
    try {
      if (g) disconnect([g.level, ...g.chain]), (g.chain = []), g.level.connect(ctx.destination);
    } catch {
      // Nothing more to do; the element stays silent in the graph.
    }
    const result = refused(ctx);
    latest.set(clip.id, result);
    return result;
  }
}

/** How fast an element's level follows a new value: smooth between two drawn frames. */
const LEVEL_TIME_CONSTANT = 0.015;

/** Moves a routed element's level; false when the element has no graph (its own volume is the level then). */
export function setElementLevel(media: HTMLMediaElement, gain: number): boolean {
  const g = graphs.get(media);
  if (!g) return false;
  const p = g.level.gain;
  const now = g.level.context.currentTime;
  if (Math.abs(p.value - gain) < 1e-4) return true;
  p.cancelScheduledValues(now);
  p.setTargetAtTime(gain, now, LEVEL_TIME_CONSTANT);
  return true;
}

/** Whether the element's sound goes through the graph ("chain"), through its level alone ("plain"), or not ("none"). */
export function elementRoute(media: HTMLMediaElement): "chain" | "plain" | "none" {
  if (!graphs.has(media)) return "none";
  return broken.has(media) ? "plain" : "chain";
}

/**
 * The element's sound after its level, routed into the graph first when it
 * is not yet (played to the output as before); null when the graph fails.
 * A recorder takes its copy of the sound from here.
 */
export function elementTap(ctx: AudioContext, media: HTMLMediaElement): AudioNode | null {
  if (!graphs.has(media) && !attachChain(ctx, media, { id: "tap", afx: [] }, false).ok) return null;
  const g = graphs.get(media);
  return g && g.level.context === ctx ? g.level : null;
}

/** Takes a discarded element out of the graph. */
export function detachElement(media: HTMLMediaElement): void {
  const g = graphs.get(media);
  if (!g) return;
  disconnect([g.source, g.level, ...g.chain]);
  graphs.delete(media);
}

/** Keeps a chain's reduction as the clip's latest, for the meter. */
export function noteChain(clipId: string, chain: BuiltChain): void {
  latest.set(clipId, { ok: true, suspended: () => false, reduction: chain.reduction });
}

/** The compressor reduction of a clip's latest chain, in dB, for the effect panel's meter. */
export const chainReduction = (clipId: string): number => latest.get(clipId)?.reduction() ?? 0;

/** Every clip's latest chain, for the test hook: whether it was built and its reduction now. */
export const chainStates = (): Record<string, { ok: boolean; reduction: number }> =>
  Object.fromEntries([...latest].map(([id, r]) => [id, { ok: r.ok, reduction: r.reduction() }]));
