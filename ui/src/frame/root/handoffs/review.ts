// Board shots sent to review as versions of a session, and the session that
// stands for a board item. One shot of a frame keeps its own session; several
// shots go to the open still-image session or a new one.
import { boardText, loadBoard, type CanvasItem, type ItemReview, type ReviewPin } from "../../../canvas";
import { isRec, type KestrixDocument, type Rec, type WorkspaceTab } from "../../../core/model/types";
import { t } from "../../../core/texts";
import { addVersion, DRAW_DEFAULTS, newSession, normalizeSession, updateVersion, versionByItem, type ReviewSession, type ReviewVersion } from "../../../review";
import { patchObject } from "../pageCallbacks";

type ItemRef = NonNullable<ReviewSession["canvasRef"]>;

export interface Shot {
  item: CanvasItem | null | undefined;
  shot: { src: string; w: number; h: number; name?: string } | null | undefined;
}

export interface ReviewSendInput {
  reviews: readonly Rec[];
  objectId: string;
  pageId: string;
  /** The unit of the tab, or null for a task or note (the free sessions). */
  unitId: string | null;
  shots: readonly Shot[];
  /** The session open in the review area. */
  openId: string | null;
}

export interface ReviewSendPlan {
  reviews: Rec[];
  sessionId: string;
  /** A frame's first shot while another frame's session was open. */
  warnOwnSession: boolean;
}

const sameRef = (a: ItemRef | null | undefined, b: ItemRef): boolean => !!a && a.itemId === b.itemId && a.pageId === b.pageId && a.objectId === b.objectId;
const unitOf = (s: ReviewSession): string | null => s.unitId ?? null;
const holdsFrame = (s: ReviewSession): boolean => s.versions.some((v) => !!v.ref);

function asVersion(s: { src: string; w: number; h: number }, name: string, ref: ItemRef) {
  return { src: s.src, w: s.w, h: s.h, dur: 0, kind: "image" as const, name, ref };
}

const usable = (shots: readonly Shot[]) => shots.filter((s): s is { item: CanvasItem; shot: NonNullable<Shot["shot"]> } => !!s.item && !!s.shot && !!s.shot.src);

export function planReviewSend(input: ReviewSendInput): ReviewSendPlan | null {
  const shots = usable(input.shots);
  if (!shots.length) return null;
  const sessions = input.reviews.map((r) => normalizeSession(r)).filter((s): s is ReviewSession => s !== null);
  const refOf = (item: CanvasItem): ItemRef => ({ objectId: input.objectId, pageId: input.pageId, itemId: item.id });
  const open = sessions.find((s) => s.id === input.openId) ?? null;
  const mine = (s: ReviewSession) => unitOf(s) === input.unitId;
  let warnOwnSession = false;
  let session: ReviewSession;
  let isNew = false;

  if (shots.length === 1 && shots[0]!.item.type === "frame") {
    const { item, shot } = shots[0]!;
    const ref = refOf(item);
    const found = sessions.find((s) => mine(s) && sameRef(s.canvasRef, ref));
    if (found) session = addVersion(found, asVersion(shot, "", ref));
    else {
      // A still session open in the area would have taken the shot: say where it went.
      warnOwnSession = !!open && open.mode === "static";
      const name = shot.name?.trim() || t("share.canvas_frame");
      session = addVersion({ ...newSession(name), canvasRef: ref, unitId: input.unitId, mode: "static" }, asVersion(shot, "", ref));
      isNew = true;
    }
  } else {
    const usable = open && open.mode === "static" && mine(open) && holdsFrame(open) ? open : null;
    session = usable ?? { ...newSession(shots[0]!.shot.name?.trim() || t("share.canvas_frame")), unitId: input.unitId, mode: "static" };
    isNew = !usable;
    for (const { item, shot } of shots) {
      const ref = refOf(item);
      const name = shot.name?.trim() ?? "";
      const old = versionByItem(session, item.id);
      session = old ? updateVersion(session, old.id, { src: shot.src, w: shot.w, h: shot.h, dur: 0, kind: "image", ref }) : addVersion(session, asVersion(shot, name, ref));
    }
  }
  const rec = session as unknown as Rec;
  const reviews = isNew ? [rec, ...input.reviews] : input.reviews.map((r) => (r.id === session.id ? rec : r));
  return { reviews, sessionId: session.id, warnOwnSession };
}

/**
 * The sent items marked with their session in the stored board. The mark goes
 * into the same write as the session, since the review area coming forward
 * closes the board before it could store a change of its own. A board this
 * version may not write (newer or damaged) is left as it is.
 */
export function markSent(doc: KestrixDocument, tab: WorkspaceTab, pageId: string, shots: readonly Shot[], sesId: string): KestrixDocument {
  const ids = new Set(usable(shots).map((s) => s.item.id));
  return patchObject(doc, tab.kind, tab.objectId, (obj) => {
    const pages = Array.isArray(obj.tabs) ? obj.tabs.filter(isRec) : [];
    const page = pages.find((p) => p.id === pageId);
    if (!page) return obj;
    const board = loadBoard(page.content);
    const marked = (i: CanvasItem) => (i.reviewRef as { sesId?: unknown } | undefined)?.sesId === sesId;
    if (board.readOnly || !board.doc.items.some((i) => ids.has(i.id) && !marked(i))) return obj;
    const items = board.doc.items.map((i) => (ids.has(i.id) ? { ...i, reviewRef: { sesId } } : i));
    const content = boardText({ ...board.doc, items });
    return { ...obj, tabs: pages.map((p) => (p === page ? { ...p, content } : p)) };
  });
}

/** The version an item's pins are on: its own latest in a session of several items, else the session's latest. */
function latestOf(s: ReviewSession, itemId: string): ReviewVersion | null {
  const own = s.versions.filter((v) => v.ref?.itemId === itemId);
  const pool = own.length ? own : s.versions;
  return pool.reduce<ReviewVersion | null>((best, v) => (!best || v.n > best.n ? v : best), null);
}

/** The notes of a version as pins: placed at their pin (or their first drawing's first point), in fractions of the picture. */
export function pinsOf(v: ReviewVersion): ReviewPin[] {
  const shapes = new Map(v.shapes.map((sh) => [sh.id, sh]));
  return v.comments.map((c) => {
    const drawn = c.shapeIds.flatMap((id) => shapes.get(id) ?? []);
    const at = drawn.find((sh) => sh.kind === "pin") ?? drawn[0];
    const point = at?.pts[0];
    return { id: c.id, n: c.n, x: point ? point[0] : null, y: point ? point[1] : null, text: c.text, status: c.done ? "done" : c.status, color: at?.color ?? DRAW_DEFAULTS.color };
  });
}

const refersTo = (s: ReviewSession, pageId: string, itemId: string): boolean => {
  const own = s.canvasRef;
  if (own) return own.itemId === itemId && (!own.pageId || own.pageId === pageId);
  return s.versions.some((v) => v.ref?.itemId === itemId && (!v.ref.pageId || v.ref.pageId === pageId));
};

/**
 * The session an item was sent to, summed up with the pins of its latest version.
 * An item sent into several sessions names its own in its mark; that one wins
 * over the first one found by the item's reference.
 */
export function reviewOfItem(reviews: readonly Rec[], pageId: string, itemId: string, sesId: string | null = null): Omit<ItemReview, "open"> | null {
  const sessions = reviews.flatMap((raw) => normalizeSession(raw) ?? []).filter((s) => refersTo(s, pageId, itemId));
  const s = sessions.find((x) => x.id === sesId) ?? sessions[0];
  if (!s) return null;
  const pins = s.versions.reduce((n, v) => n + v.comments.length, 0);
  const version = latestOf(s, itemId);
  return { id: s.id, name: s.name, versionN: version?.n || 1, versions: s.versions.length, pins, marks: version ? pinsOf(version) : [] };
}
