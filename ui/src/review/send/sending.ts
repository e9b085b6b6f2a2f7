// One send of the dialog: the first-send notice, the request part of the
// chosen content (file facts, the plan, shrinking, the montage snapshot or
// the canvas shots), the request itself, and what follows an accepted send.
// A failure is a value with a code and data; nothing is queued on it.
import type { FbError } from "../../core/native";
import type { ReviewBoard, ReviewSession, ReviewVersion } from "../model/session";
import { fbErrorText } from "../client/texts";
import { t } from "../../core/texts";
import {
  framedGroups,
  framedPlans,
  framesLayout,
  isFramed,
  pictureLayout,
  type ChosenFrame,
  type FramePlan,
} from "./layout";
import { mbText, mbitText, presetLimit, transcodePlan, type Limits, type Plan, type PlanRefusal, type PresetId } from "./plan";
import { buildRequest, remarkMarks, sendFile, withMarks, type Request, type RequestPart, type SendFile, type SendSource } from "./request";
import type { SendKind, Target, ThreadOption } from "./targets";

export interface SessionContent {
  kind: "session";
  session: ReviewSession;
  /** The active version when it is a video with a source, else the last such video. */
  video: ReviewVersion | null;
  /** Picture versions with a source. */
  images: ReviewVersion[];
  layout: ReviewSession["fbLayout"] | null;
  board: ReviewBoard | null;
}

export interface MontageContent {
  kind: "montage";
  w: number;
  h: number;
  dur: number;
  /** Prepares the composition for the native render and answers the snapshot; fails with code "montage_empty". */
  snapshot: (plan: Plan) => Promise<unknown>;
  /** Keeps the link used last with the composition. */
  rememberLink?: (linkId: number) => void;
}

export interface CanvasContent {
  kind: "canvas";
  planFor: (limits: Limits) => ChosenFrame[] | FramePlan[];
  render: (limits: Limits, progress: (i: number, n: number) => void) => Promise<Pick<RequestPart, "files" | "layout">>;
  rememberLink?: (linkId: number) => void;
}

export type SendContent = SessionContent | MontageContent | CanvasContent;

/** A failure of building or sending, shown through the error texts. */
export type SendError = FbError & { refusal?: PlanRefusal };

const fail = (code: string, data: Record<string, unknown> = {}): SendError => ({ code, data });
const isFail = (e: unknown): e is SendError => typeof e === "object" && e !== null && typeof (e as { code?: unknown }).code === "string";

/** The session's own content: the active (else last) video and the pictures that have a source. */
export function sessionContent(session: ReviewSession): SessionContent {
  const videos = session.versions.filter((v) => v.kind === "video" && v.src !== "");
  const active = videos.find((v) => v.id === session.activeId) ?? videos.at(-1) ?? null;
  return {
    kind: "session",
    session,
    video: active,
    images: session.versions.filter((v) => v.kind === "image" && v.src !== ""),
    layout: session.fbLayout ?? null,
    board: session.board ?? null,
  };
}

export const sessionSource = (s: ReviewSession): SendSource => ({
  kind: "session",
  id: s.id,
  key: s.id,
  name: s.name,
  threadId: s.fbThreadId ?? null,
  lastLinkId: s.fbLinkId ?? null,
  unitId: s.unitId,
});

export interface FileFact {
  exists: boolean;
  path: string;
  size: number;
}

/** The answer of fb_file_info for `paths`, one fact per path in order. */
export function factsOf(paths: readonly string[], answer: unknown): FileFact[] {
  const list = Array.isArray(answer) ? answer : [];
  return paths.map((path, i) => {
    const f = typeof list[i] === "object" && list[i] !== null ? (list[i] as Record<string, unknown>) : {};
    return { path, exists: f.exists === true, size: typeof f.size === "number" ? f.size : 0 };
  });
}

export interface SendDeps {
  noticeNeeded: () => Promise<boolean>;
  /** Shows the first-send notice; true once the user took note of it. */
  showNotice: () => Promise<boolean>;
  noticeSeen: () => Promise<unknown>;
  fileInfo: (paths: string[]) => Promise<FileFact[]>;
  probe: (path: string) => Promise<{ w: number; h: number; dur: number }>;
  shrinkImage: (path: string) => Promise<{ path: string; size: number }>;
  /** A version's media source as a local path. */
  pathOf: (src: string) => Promise<string>;
  sendVersion: (req: Request) => Promise<string>;
  sessions: () => readonly ReviewSession[];
  ownSession: (key: string, name: string, unitId?: string | null) => void;
  rememberLink: (source: SendSource, linkId: number) => void;
  log: (name: string, detail: Record<string, number> | null, ok: boolean) => void;
  progress?: (i: number, n: number) => void;
}

export interface SendChoice {
  source: SendSource;
  content: SendContent;
  target: Target;
  option: ThreadOption;
  title: string;
  preset: PresetId;
  /** For a session with both: what goes. */
  what: "video" | "images";
  /** The pictures in their order without the removed ones. */
  pictures: ReviewVersion[];
  limits: Limits;
}

// ---- the request part of each content

async function facts(deps: SendDeps, paths: string[]): Promise<FileFact[]> {
  const got = await deps.fileInfo(paths);
  return paths.map((path, i) => got[i] ?? { exists: false, path, size: 0 });
}

async function probeOrZero(deps: SendDeps, path: string): Promise<{ w: number; h: number; dur: number }> {
  try {
    return await deps.probe(path);
  } catch {
    return { w: 0, h: 0, dur: 0 };
  }
}

function planOrFail(preset: PresetId, src: { w: number; h: number; dur: number }, limit: number | null): Plan {
  const planned = transcodePlan(preset, src, limit);
  if (!planned.ok) throw { code: "plan:refused", data: {}, refusal: planned.refused } satisfies SendError;
  return planned.plan;
}

function highLimit(limits: Limits, preset: PresetId): number | null {
  const limit = presetLimit(limits, preset);
  if (limit === undefined) throw fail("preset:high_off");
  return limit;
}

export async function videoPart(deps: SendDeps, video: ReviewVersion, preset: PresetId, limits: Limits): Promise<RequestPart> {
  const path = await deps.pathOf(video.src);
  const [fact] = await facts(deps, [path]);
  if (!fact?.exists) throw fail("local:changed");
  const src = await probeOrZero(deps, path);
  const limit = highLimit(limits, preset);
  if (limit === null || fact.size <= limit)
    return { kind: "video", files: [sendFile(path, "video")], layout: null, preset: preset === "high" ? "high" : null, prep: null };
  const plan = planOrFail(preset, src, limit);
  return {
    kind: "video",
    files: [],
    layout: null,
    preset: plan.preset,
    prep: { kind: "transcode", dur: plan.dur, snapshot: { input: path, w: plan.w, h: plan.h, kbps: plan.kbps, akbps: plan.akbps } },
  };
}

export async function montagePart(content: MontageContent, preset: PresetId, limits: Limits): Promise<RequestPart> {
  const plan = planOrFail(preset, { w: content.w, h: content.h, dur: content.dur }, highLimit(limits, preset));
  const snapshot = await content.snapshot(plan);
  return { kind: "video", files: [], layout: null, preset: plan.preset, prep: { kind: "montage", dur: plan.dur, snapshot } };
}

/** Each picture exists, their count is within the limit, and each fits the per-picture limit (shrunk when larger). */
async function checkedFiles(deps: SendDeps, wanted: Array<{ src: string; role: SendFile["role"]; item: string; group: string | null }>, limits: Limits): Promise<SendFile[]> {
  if (limits.images_max !== null && wanted.length > limits.images_max) throw fail("too_many_images", { images_max: limits.images_max, n: wanted.length });
  const paths = await Promise.all(wanted.map((w) => deps.pathOf(w.src)));
  const found = await facts(deps, paths);
  if (found.some((f) => !f.exists)) throw fail("local:changed");
  const out: SendFile[] = [];
  for (const [i, w] of wanted.entries()) {
    let path = paths[i]!;
    const size = found[i]!.size;
    if (limits.image_bytes !== null && size > limits.image_bytes) {
      const small = await deps.shrinkImage(path);
      if (small.size > limits.image_bytes) throw fail("too_large", { limit_bytes: limits.image_bytes, size_bytes: small.size });
      path = small.path;
    }
    out.push(sendFile(path, w.role, w.item, w.group));
  }
  return out;
}

export async function picturesPart(deps: SendDeps, content: SessionContent, pictures: ReviewVersion[], limits: Limits): Promise<RequestPart> {
  if (!isFramed(content.session)) {
    const files = await checkedFiles(deps, pictures.map((p) => ({ src: p.src, role: "image", item: p.id, group: null })), limits);
    return { kind: "images", files, layout: pictureLayout(pictures, content.board), preset: null, prep: null };
  }
  const groups = framedGroups(content.session, pictures);
  const wanted = groups.flatMap((g) => [
    { src: g.full.src, role: "frame_full" as const, item: g.group_id, group: g.group_id },
    ...g.items.map((i) => ({ src: i.version.src, role: "image" as const, item: i.version.fbItemId || i.version.id, group: g.group_id })),
  ]);
  const files = await checkedFiles(deps, wanted, limits);
  return { kind: "frame", files, layout: framesLayout(framedPlans(groups)).layout, preset: null, prep: null };
}

export function kindOf(content: SendContent, what: "video" | "images"): SendKind {
  if (content.kind === "montage") return "video";
  if (content.kind === "canvas") return "frame";
  if (what === "video" && content.video) return "video";
  return isFramed(content.session) ? "frame" : "images";
}

async function requestPart(deps: SendDeps, c: SendChoice): Promise<RequestPart> {
  const content = c.content;
  if (content.kind === "montage") return montagePart(content, c.preset, c.limits);
  if (content.kind === "canvas") {
    const shot = await content.render(c.limits, (i, n) => deps.progress?.(i, n));
    return { kind: "frame", files: shot.files, layout: shot.layout, preset: null, prep: null };
  }
  if (kindOf(content, c.what) === "video") return videoPart(deps, content.video!, c.preset, c.limits);
  return picturesPart(deps, content, c.pictures, c.limits);
}

// ---- the send

export type SendOutcome = { ok: true; job: string } | { ok: false; error: SendError } | { ok: false; cancelled: true };

/** Runs one send: nothing is queued unless fb_send_version answered a job id. */
export async function runSend(deps: SendDeps, c: SendChoice): Promise<SendOutcome> {
  let needed = false;
  try {
    needed = await deps.noticeNeeded();
  } catch {
    needed = false;
  }
  if (needed) {
    if (!(await deps.showNotice())) return { ok: false, cancelled: true };
    await deps.noticeSeen().catch(() => null);
  }
  const frames = c.content.kind === "canvas";
  let counts: Record<string, number> | null = null;
  try {
    const part = await requestPart(deps, c);
    let layout = part.layout;
    if (c.option.n !== null && c.option.threadId !== null) {
      const marked = withMarks(layout, remarkMarks(deps.sessions(), c.option.threadId));
      layout = marked.layout;
      if (marked.states || marked.replies) counts = { states: marked.states, replies: marked.replies };
    }
    if (frames) counts = { frames: countGroups(part.files), images: part.files.length };
    const req = buildRequest({ source: c.source, target: c.target, option: c.option, title: c.title, part, layout });
    const job = await deps.sendVersion(req);
    if (c.source.kind !== "session") deps.ownSession(c.source.key, req.title, c.source.unitId);
    deps.rememberLink(c.source, c.target.link_id);
    deps.log(frames ? "fb.frames.send" : "fb.send", counts, true);
    return { ok: true, job };
  } catch (e) {
    deps.log(frames ? "fb.frames.send" : "fb.send", counts, false);
    return { ok: false, error: isFail(e) ? e : { code: e instanceof Error ? e.message : String(e) } };
  }
}

const countGroups = (files: readonly SendFile[]): number => files.filter((f) => f.role === "frame_full").length;

/** "{n} мин" from a minute on (rounded), else "{n} с". */
export const durText = (sec: number): string => (sec >= 60 ? t("fb.send.dur_min", { n: Math.round(sec / 60) }) : t("fb.send.dur_sec", { n: Math.round(sec) }));

/** The text of a send failure: the refused plan, an empty timeline, else the exchange's error texts. */
export function sendErrorText(e: SendError): string {
  if (e.refusal) {
    const r = e.refusal;
    const values = { dur: durText(r.dur), limit: mbText(r.limitBytes), rate: mbitText(r.fitKbps) };
    return t(r.preset === "standard" ? "fb.send.fit_standard" : "fb.send.fit_high", values);
  }
  if (e.code === "montage_empty") return t("fb.send.montage_empty");
  return fbErrorText(e);
}
