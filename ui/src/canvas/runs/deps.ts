// What a node run reaches outside the graph: the board it runs on and the
// generation client. Both are interfaces so the run's steps can be checked
// against a small board and a client that answers from a table.
import type { CanvasItem } from "../model/types";
import type { NodeCatalogue } from "../nodes/catalogue";
import type { PictureReader } from "./references";
import type { RunRegistry } from "./registry";

export interface RunEnv {
  board: RunBoard;
  client: RunClient;
  cat: NodeCatalogue;
  /** The page's registry unless a test gives its own. */
  reg?: RunRegistry;
  /** A paid node's price in tokens; absent where the price was already checked (a batch). */
  price?: ((node: CanvasItem, refs: number) => Promise<{ tokens: number; known: boolean }>) | undefined;
  /** The account balance in tokens, null when not known. */
  balance?: (() => Promise<number | null>) | undefined;
}

export interface RunBoard {
  items(): readonly CanvasItem[];
  patch(id: string, patch: Partial<CanvasItem>): void;
  readOnly(): boolean;
  /** The project whose media library takes the results; null for a board without one. */
  projectId: string | null;
  /** Adds an item on top of the board. */
  add(item: CanvasItem): void;
  /** The colour a new text takes on this board. */
  textColour(): string;
}

export interface ProviderInfo {
  id: string;
  label: string;
  kind: string;
  api: string;
}

/** What a video run needs of its provider's family. */
export interface VideoFamilyInfo {
  variants: readonly string[];
  sound: boolean;
  maxRefs: number;
  textOnly?: boolean;
}

/** What a sound run needs of its kind. */
export interface AudioKindInfo {
  id: string;
  label: string;
  takes: "text" | "audio";
  models: readonly string[];
}

export interface AudioAnswer {
  /** The sound's file in the media store, "" for a text answer. */
  audio: string;
  text: string;
  seconds: number;
  tokens: number | null;
}

export interface VideoStatus {
  status: string;
  reservedTokens: number;
  chargedTokens: number | null;
  message: string;
}

export interface Attempt {
  key: string;
  t0: number;
}

export interface GenCall {
  providerId: string;
  task: "generate" | "reference";
  prompt: string;
  box: { w: number; h: number };
  refs: string[];
  opts: Record<string, unknown>;
  job: string;
  seed: number;
  count: number;
  attempt: Attempt | null;
  onRetry(nextSec: number): void;
}

export interface GenAnswer {
  urls: string[];
  keys: string[];
  width: number;
  height: number;
  charged?: number | undefined;
  tokens?: number | null | undefined;
  failed?: { n: number; of?: number; why: string } | null | undefined;
}

export interface KeptPicture {
  ref: string;
  path: string;
  v: string;
}

export interface Classified {
  kind: string;
  text: string;
  retry: boolean;
  code?: number;
}

export type Times = Readonly<Record<string, readonly number[]>>;

export interface RunClient {
  provider(id: string): ProviderInfo | null;
  /** The statistics key of a picture run of this provider and options at 1024 × 1024. */
  timeKey(providerId: string, opts: Record<string, unknown>): string;
  generate(call: GenCall): Promise<GenAnswer>;
  /** The user's acceptance of the paid service's offer; rejects when declined. */
  consent(): Promise<void>;
  videoFamily(providerId: string): VideoFamilyInfo | null;
  /** Starts a video job; the client tries again itself after a lost connection or a server error. */
  startVideo(req: { idempotencyKey: string; model: string; params: Record<string, unknown> }): Promise<{ jobId: string; status: string; reservedTokens: number }>;
  videoStatus(jobId: string): Promise<VideoStatus>;
  /** The finished video's file in the media store. */
  fetchVideo(jobId: string): Promise<string>;
  /** A file of the media store kept in the project's media like a picture. */
  keepFile(stored: string, key: string, model: string, projectId: string, kind: "video" | "audio"): Promise<KeptPicture>;
  videoMeta(ref: string, path: string): Promise<{ w: number; h: number; dur: number }>;
  audioKind(providerId: string): AudioKindInfo | null;
  runAudio(req: { idempotencyKey: string; kind: string; model: string; params: Record<string, unknown>; audioRef: string }): Promise<AudioAnswer>;
  /** The file on disk behind a media address. */
  filePath(ref: string): Promise<string>;
  /** An earlier attempt by its key, or a fresh one. */
  attempt(key: string | null): Attempt;
  keep(dataUrl: string, key: string, model: string, projectId: string): Promise<KeptPicture>;
  ack(key: string): Promise<void>;
  /** Aborts the job key and its sub-keys. */
  abort(job: string): Promise<void>;
  classify(error: unknown): Classified;
  /** Pictures of the active element sets that the elements nodes give. */
  elements(nodes: readonly CanvasItem[]): { key: string; name: string; mediaId: string }[];
  elementSrc(mediaId: string): string;
  route(input: RouteAsk): RouteAnswer;
  routeMessage(route: RouteAnswer, label: string, limit: number): string;
  /** The upscaling model to use: the preferred one when installed, else the first installed; "" for none. */
  upscaler(preferred: string): Promise<string>;
  upscale(modelId: string, png: string, factor: 2 | 4): Promise<{ src: string; w: number; h: number; on: string }>;
  /** The prompt enhancer: the source text for a target model, with an instruction when one is given. */
  enhance(source: string, target: string, system?: string): Promise<{ text: string; ok: boolean; note: string; lost?: string[] | undefined; dup?: string[] | undefined }>;
  /** The assistant model the enhancer writes with now; "" when none is set up. */
  assistantModel(): string;
  enhanceBusy(id: string, on: boolean): void;
  times(): Times;
  addTime(key: string, ms: number): void;
  say(text: string, ok?: boolean): void;
  warnConsole(line: string): void;
  /** The local engine's progress display, held while a local run lasts. */
  localBegin(): void;
  localEnd(): void;
  lost(node: string, nextSec: number): void;
  now(): number;
  frame(): Promise<void>;
  newId(): string;
  reader: PictureReader;
}

export interface RouteAsk {
  text: string;
  style: string;
  refNames: readonly (string | null | undefined)[];
  sentRefs: readonly number[];
  elements: readonly { key: string; name: string; mediaId: string }[];
  max: number;
  drop?: Iterable<string>;
}

export interface RouteAnswer {
  text: string;
  going: { key: string; name: string; mediaId: string }[];
  overflow: { key: string; name: string }[];
  conflicts: string[];
}
