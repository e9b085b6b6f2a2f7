// The stand's ear on the mix: the audio engine's own tap once the engine is
// ready, else a "qn-tap" node of the stand's own in front of the output,
// with every later connection to the output led through it.
import { currentEngine } from "../../media/audio/binding";
import { sharedContext } from "../../media/audio/context";
import { TAP_MODULE } from "../../media/audio/modules";
import { createNode } from "../../media/audio/worklets";
import { benchStage, sleep } from "../io";

export interface TapStat {
  clicks: number;
  /** Sample position of the last loud sample; −1 before any. */
  lastLoud: number;
  peak: number;
}

export interface Tap {
  readonly node: AudioWorkletNode;
  /** The stand's own node rather than the engine's. */
  readonly own: boolean;
  stat: TapStat;
  /** Recorded blocks, each the channel arrays of 128 frames. */
  blocks: Float32Array[][];
  reset(): void;
  record(on: boolean): void;
}

/** How long the stand waits for the engine's modules before it taps on its own. */
export const ENGINE_READY_MS = 5000;

const wrapped = new WeakMap<AudioWorkletNode, Tap>();

function wrap(node: AudioWorkletNode, own: boolean): Tap {
  const known = wrapped.get(node);
  if (known) return known;
  let recording = false;
  const tap: Tap = {
    node,
    own,
    stat: { clicks: 0, lastLoud: -1, peak: 0 },
    blocks: [],
    reset() {
      node.port.postMessage({ type: "reset" });
      tap.stat = { clicks: 0, lastLoud: -1, peak: 0 };
    },
    record(on) {
      if (on) tap.blocks = [];
      recording = on;
      node.port.postMessage({ type: "rec", on });
    },
  };
  node.port.onmessage = (e: MessageEvent) => {
    const m = e.data as { type?: string; clicks?: number; lastLoud?: number; peak?: number; ch?: Float32Array[] };
    if (m.type === "stat") tap.stat = { clicks: m.clicks ?? 0, lastLoud: m.lastLoud ?? -1, peak: m.peak ?? 0 };
    else if (m.type === "blk" && recording && Array.isArray(m.ch)) tap.blocks.push(m.ch);
  };
  wrapped.set(node, tap);
  return tap;
}

type Connect = (this: AudioNode, ...args: unknown[]) => unknown;
let stand: Tap | null = null;
let plainConnect: Connect | null = null;

/** From now on a connection to the output goes into the stand's tap instead. */
function rerouteOutput(): void {
  if (plainConnect) return;
  const plain = AudioNode.prototype.connect as unknown as Connect;
  plainConnect = plain;
  (AudioNode.prototype as unknown as { connect: Connect }).connect = function (this: AudioNode, dest: unknown, ...rest: unknown[]) {
    const live = stand?.node;
    const into = live && this !== live && dest === live.context.destination ? live : dest;
    return plain.call(this, into, ...rest);
  };
}

/** Ends the stand's own tap and gives connections back their own output. */
export function dropStandTap(): void {
  if (plainConnect) (AudioNode.prototype as unknown as { connect: Connect }).connect = plainConnect;
  plainConnect = null;
  if (!stand) return;
  stand.node.port.postMessage({ type: "end" });
  stand.node.disconnect();
  stand = null;
}

let tappedEngine: { tap(on: boolean): unknown } | null = null;

/** Takes out every tap the stand put in: its own and the engine's. */
export function releaseTaps(): void {
  dropStandTap();
  tappedEngine?.tap(false);
  tappedEngine = null;
}

async function engineReady(): Promise<boolean> {
  const engine = currentEngine();
  if (!engine) return false;
  const late = sleep(ENGINE_READY_MS).then(() => "late" as const);
  const end = await Promise.race([engine.ready.then(() => "ready" as const, () => "failed" as const), late]);
  return end === "ready" && engine.ok();
}

/** The tap to measure with: the engine's when it is ready, else the stand's own. */
export async function acquireTap(): Promise<Tap> {
  if (await engineReady()) {
    const engine = currentEngine();
    const node = engine?.tap(true);
    if (engine && node) {
      tappedEngine = engine;
      dropStandTap();
      return wrap(node, false);
    }
  }
  if (stand) return stand;
  const ctx = sharedContext();
  if (!ctx) throw new Error("нет Web Audio в этом окне");
  if (ctx.state !== "running") await Promise.race([ctx.resume().catch(() => undefined), sleep(2000)]);
  const node = await createNode(ctx, TAP_MODULE, "qn-tap", { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
  node.connect(ctx.destination);
  stand = wrap(node, true);
  rerouteOutput();
  return stand;
}

/** The stage line on which the stand's script gives the page one key press. */
export const GESTURE_STAGE = "звук: ждёт жеста";
export const GESTURE_WAIT_MS = 10000;

/**
 * The web view starts an audio context only within a user's gesture: the
 * shared context is made now, and the stand is asked for a key press (the
 * context resumes on it) unless it runs already. Answers its state.
 */
export async function soundUnlocked(): Promise<string | null> {
  const ctx = sharedContext();
  if (!ctx) return null;
  if (ctx.state === "running") return ctx.state;
  await benchStage(GESTURE_STAGE);
  const t0 = performance.now();
  while ((ctx.state as string) !== "running" && performance.now() - t0 < GESTURE_WAIT_MS) await sleep(50);
  return ctx.state;
}

const routed = new WeakSet<HTMLMediaElement>();

/** Leads every unmuted video element's sound through the graph, once per element. */
export function routeVideos(): void {
  const ctx = sharedContext();
  if (!ctx) return;
  for (const v of Array.from(document.querySelectorAll<HTMLVideoElement>("video"))) {
    if (v.muted || routed.has(v)) continue;
    routed.add(v);
    try {
      ctx.createMediaElementSource(v).connect(ctx.destination);
    } catch {
      // The player routes this element itself already.
    }
  }
}

/** Frames in one render quantum of the audio graph. */
export const BLOCK_FRAMES = 128;

/**
 * The recording as interleaved stereo: a mono block is doubled, and a block
 * with nothing connected is silence, so the file keeps the graph's time.
 */
export function interleaved(blocks: readonly (readonly Float32Array[])[]): Float32Array {
  const frames = blocks.reduce((n, b) => n + (b[0]?.length ?? BLOCK_FRAMES), 0);
  const out = new Float32Array(frames * 2);
  let at = 0;
  for (const block of blocks) {
    const left = block[0];
    if (!left) {
      at += BLOCK_FRAMES * 2;
      continue;
    }
    const right = block[1] ?? left;
    for (let i = 0; i < left.length; i++, at += 2) (out[at] = left[i]!), (out[at + 1] = right[i] ?? 0);
  }
  return out;
}
