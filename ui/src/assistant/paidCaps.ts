// The catalogue of what the service's models can do, as the service last
// told it: kept in memory and in the document's settings, which stand in
// while the service does not answer (the copy is then marked stale).
import { isRec, type Rec } from "../core/model/types";
import { aggApi } from "../core/native/agg";
import { tellAll } from "./listeners";

export interface CapsStore {
  read(): unknown;
  save(caps: Rec): void;
}

let store: CapsStore | null = null;
let caps: Rec | null = null;
let stale = false;
let asking: Promise<Rec | null> | null = null;
const listeners = new Set<() => void>();

/** Where the copy lives between page lives; the interface's start wires the document's settings. */
export function wireCapsStore(next: CapsStore | null): void {
  store = next;
}

const tell = (): void => tellAll(listeners);

export function onCaps(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const capsStale = (): boolean => stale;

function stored(): Rec | null {
  try {
    const value = store?.read();
    return isRec(value) ? value : null;
  } catch {
    return null;
  }
}

/** The catalogue in memory, else the stored copy. */
export const currentCaps = (): Rec | null => caps ?? stored();

function logTimeouts(fresh: Rec): void {
  const timeouts = isRec(fresh.image_timeout_sec) ? fresh.image_timeout_sec : {};
  const rest = Object.entries(timeouts)
    .filter(([k]) => k !== "default")
    .map(([k, v]) => `${k}=${String(v)}`);
  console.info(`[caps] image timeout: default=${String(timeouts.default ?? "")}${rest.length ? ` ${rest.join(" ")}` : ""}`);
}

function take(fresh: Rec): Rec {
  const before = stored();
  const changed = JSON.stringify(caps) !== JSON.stringify(fresh) || stale;
  caps = fresh;
  stale = false;
  if (JSON.stringify(before) !== JSON.stringify(fresh)) store?.save(fresh);
  logTimeouts(fresh);
  if (changed) tell();
  return fresh;
}

function fallBack(): Rec | null {
  const copy = stored();
  const changed = !stale || JSON.stringify(caps) !== JSON.stringify(copy);
  caps = copy;
  stale = true;
  if (changed) tell();
  return copy;
}

/** The catalogue: asked once and kept, or asked again with `force`; concurrent callers share one request. */
export function capabilities({ force = false }: { force?: boolean } = {}): Promise<Rec | null> {
  if (caps && !force && !stale) return Promise.resolve(caps);
  asking ??= aggApi
    .capabilities()
    .then(
      (fresh) => (isRec(fresh) ? take(fresh) : fallBack()),
      () => fallBack(),
    )
    .finally(() => {
      asking = null;
    });
  return asking;
}

const recOf = (v: unknown): Rec => (isRec(v) ? v : {});

/** The model's first entry among pictures, video, chat and the sound parts. */
export function capsOf(modelId: string): Rec | null {
  const c = currentCaps();
  if (!c) return null;
  const audio = recOf(c.audio);
  for (const part of [c.images, c.video, c.chat, audio.music, audio.speech, audio.transcribe, audio]) {
    const entry = recOf(part)[modelId];
    if (isRec(entry)) return entry;
  }
  return null;
}

export interface ChatCaps {
  textOnly: boolean;
  unavailable: boolean;
  reason: string;
  promptCache: boolean;
  contextLimit: number;
}

export function chatCaps(modelId: string): ChatCaps {
  const entry = recOf(recOf(currentCaps()?.chat)[modelId]);
  const limit = entry.context_limit_tokens;
  return {
    textOnly: entry.text_only === true,
    unavailable: entry.unavailable === true,
    reason: typeof entry.reason === "string" ? entry.reason : "",
    promptCache: entry.prompt_cache === true,
    contextLimit: typeof limit === "number" && Number.isFinite(limit) && limit > 0 ? limit : 0,
  };
}

const positive = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : undefined);

/** Seconds a picture of this model may take: its own figure, else the default, else none. */
export function imageTimeout(modelId: string): number | null {
  const timeouts = recOf(currentCaps()?.image_timeout_sec);
  return positive(timeouts[modelId]) ?? positive(timeouts.default) ?? null;
}

export interface VideoCaps {
  durations: number[];
  durationMin?: number;
  durationMax?: number;
  minBillableSec?: number;
  resolutions: string[];
  aspects: string[];
  frames: { first: boolean; last: boolean };
  framesForceDuration: boolean;
  framesRolesHonored: string[];
  audio: boolean;
  imageMinSide?: number;
  imageMaxSide?: number;
  imageMaxPixels?: number;
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string" && x !== "") : []);

/** The model's video entry: numbers above 0 and non-empty texts only; null when it has none. */
export function videoCaps(modelId: string): VideoCaps | null {
  const entry = recOf(currentCaps()?.video)[modelId];
  if (!isRec(entry)) return null;
  const frames = recOf(entry.frames);
  const out: VideoCaps = {
    durations: Array.isArray(entry.durations) ? entry.durations.filter((d): d is number => positive(d) !== undefined) : [],
    resolutions: texts(entry.resolutions),
    aspects: texts(entry.aspects),
    frames: { first: frames.first === true, last: frames.last === true },
    framesForceDuration: entry.frames_force_duration === true,
    framesRolesHonored: texts(entry.frames_roles_honored),
    audio: entry.audio === true,
  };
  const numbers = [
    ["durationMin", entry.duration_min],
    ["durationMax", entry.duration_max],
    ["minBillableSec", entry.min_billable_sec],
    ["imageMinSide", entry.image_min_side],
    ["imageMaxSide", entry.image_max_side],
    ["imageMaxPixels", entry.image_max_pixels],
  ] as const;
  for (const [name, value] of numbers) {
    const n = positive(value);
    if (n !== undefined) out[name] = n;
  }
  return out;
}

/** The service honours frame roles for this model: for every model, or for this one; either as a flag or a list of roles. */
export function frameRolesHonoured(modelId: string): boolean {
  const c = currentCaps();
  const said = (v: unknown): boolean => v === true || (Array.isArray(v) && v.length > 0);
  return !!c && (said(c.video_frames_roles) || said(recOf(recOf(c.video)[modelId]).frames_roles_honored));
}

/** Forgets the catalogue of this page; tests start from nothing. */
export function resetCaps(): void {
  caps = null;
  stale = false;
  asking = null;
}
