// One file as the decoder pool knows it: its index, the decoder
// configurations, whether this web view decodes them, and its route.
import { bitDepthOf } from "./bitDepth";
import { indexVideo, type SampleReadCache, type VideoIndex } from "./demux";
import type { RangeReader } from "./rangeRead";
import { routeOf, type WcRoute, type WcWhy } from "./routes";

export interface DecoderConfig {
  codec: string;
  codedWidth: number;
  codedHeight: number;
  description?: Uint8Array;
  hardwareAcceleration: "no-preference" | "prefer-software";
  optimizeForLatency: true;
}

/** The part of the decoder class the pool needs (a stand-in in tests). */
export interface DecoderClass {
  new (init: { output: (frame: VideoFrame) => void; error: (e: DOMException) => void }): VideoDecoder;
  isConfigSupported(cfg: DecoderConfig): Promise<{ supported?: boolean }>;
}

export interface Material {
  url: string;
  path: string;
  state: "loading" | "ready";
  ix: VideoIndex | null;
  cfg: DecoderConfig | null;
  cfgSoft: DecoderConfig | null;
  ten: boolean;
  softOk: boolean;
  supported: boolean;
  route: WcRoute;
  why: WcWhy;
  error: string;
  /** Decode index → timestamp in microseconds. */
  tsOf: Float64Array;
  /** Timestamp → presentation index. */
  pOfTs: Map<number, number>;
  used: number;
  reads: SampleReadCache;
  /** Frames whose exact conversion failed: their fast copy is final. */
  exactFailed: Set<number>;
}

export function newMaterial(url: string, path: string, now: number): Material {
  return {
    url,
    path,
    state: "loading",
    ix: null,
    cfg: null,
    cfgSoft: null,
    ten: false,
    softOk: false,
    supported: false,
    route: "proxy",
    why: "container",
    error: "",
    tsOf: new Float64Array(),
    pOfTs: new Map(),
    used: now,
    reads: { ranges: [] },
    exactFailed: new Set(),
  };
}

export function configOf(ix: VideoIndex, soft: boolean): DecoderConfig {
  return {
    codec: ix.codec,
    codedWidth: ix.w,
    codedHeight: ix.h,
    ...(ix.description ? { description: ix.description } : {}),
    hardwareAcceleration: soft ? "prefer-software" : "no-preference",
    optimizeForLatency: true,
  };
}

const supports = async (cls: DecoderClass, cfg: DecoderConfig) => {
  try {
    return (await cls.isConfigSupported(cfg)).supported === true;
  } catch {
    return false;
  }
};

/** Timestamps of the samples and the presentation index of each. */
export function timesOf(ix: Pick<VideoIndex, "pts" | "order">): { tsOf: Float64Array; pOfTs: Map<number, number> } {
  const tsOf = Float64Array.from(ix.pts, (s) => Math.round(s * 1e6));
  const pOfTs = new Map<number, number>();
  ix.order.forEach((s, p) => pOfTs.set(tsOf[s]!, p));
  return { tsOf, pOfTs };
}

/** Indexes the file and asks the decoder about it; never fails (a failure is a route). */
export async function loadMaterial(m: Material, read: RangeReader, cls: DecoderClass): Promise<Material> {
  let ix: VideoIndex;
  try {
    ix = await indexVideo(m.url, read);
  } catch (e) {
    m.error = e instanceof Error ? e.message : String(e);
    Object.assign(m, routeOf(false, false, null), { state: "ready" });
    return m;
  }
  m.ix = ix;
  m.cfg = configOf(ix, false);
  m.cfgSoft = configOf(ix, true);
  m.ten = bitDepthOf(ix.codec) > 8;
  m.supported = await supports(cls, m.cfg);
  m.softOk = m.ten ? await supports(cls, m.cfgSoft) : false;
  Object.assign(m, timesOf(ix), routeOf(true, m.supported, ix), { state: "ready" });
  return m;
}
