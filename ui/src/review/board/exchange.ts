// The board as it travels with versions and answers. Each side names its
// pictures by its own version ids, so a work's place goes out under the id
// of its item in the exchange ("i:" and the item id); a frame shown whole
// keeps its group key ("g:…"), which both sides share. What arrives fills
// only the places and boxes the session does not have yet.
import type { BoardBox, ReviewBoard, ReviewSession, ReviewVersion } from "../model/session";

export interface ExchangedBoard {
  pos: Record<string, BoardBox>;
  hot: Record<string, BoardBox>;
}

export const itemKey = (v: Pick<ReviewVersion, "id" | "fbItemId">): string => `i:${v.fbItemId || v.id}`;

/** The session's board keyed for the other side. */
export function boardForExchange(s: ReviewSession): ExchangedBoard {
  const out: ExchangedBoard = { pos: {}, hot: {} };
  const byId = new Map(s.versions.map((v) => [v.id, v]));
  for (const [key, box] of Object.entries(s.board?.pos ?? {})) {
    if (key.startsWith("g:")) out.pos[key] = box;
    else {
      const v = byId.get(key);
      if (v) out.pos[itemKey(v)] = box;
    }
  }
  for (const [id, box] of Object.entries(s.board?.hot ?? {})) {
    const v = byId.get(id);
    if (v) out.hot[itemKey(v)] = box;
  }
  return out;
}

const isBox = (b: unknown): b is BoardBox => Array.isArray(b) && b.length === 4 && b.every((n) => typeof n === "number" && Number.isFinite(n));

/** The local version an exchanged key names, among the versions of one exchange version when given. */
function versionOfKey(versions: readonly ReviewVersion[], key: string): ReviewVersion | undefined {
  if (!key.startsWith("i:")) return undefined;
  const item = key.slice(2);
  return versions.find((v) => (v.fbItemId || v.id) === item);
}

const withBoard = (s: ReviewSession, board: ReviewBoard): ReviewSession => {
  const { board: _old, ...rest } = s;
  return Object.keys(board.pos).length > 0 || Object.keys(board.hot).length > 0 ? { ...rest, board } : (rest as ReviewSession);
};

/**
 * A received board merged in: its places and boxes go to the session's own
 * versions (those of `exchangeVersion` when given), and only where the
 * session has none of its own.
 */
export function mergeReceivedBoard(s: ReviewSession, got: unknown, exchangeVersion?: number): ReviewSession {
  const r = (typeof got === "object" && got !== null ? got : {}) as { pos?: unknown; hot?: unknown };
  const versions = exchangeVersion === undefined ? s.versions : s.versions.filter((v) => v.fbVersionId === exchangeVersion);
  const pos = { ...(s.board?.pos ?? {}) };
  const hot = { ...(s.board?.hot ?? {}) };
  for (const [key, box] of Object.entries((r.pos ?? {}) as Record<string, unknown>)) {
    if (!isBox(box)) continue;
    const target = key.startsWith("g:") ? key : versionOfKey(versions, key)?.id;
    if (target && pos[target] === undefined) pos[target] = box;
  }
  for (const [key, box] of Object.entries((r.hot ?? {}) as Record<string, unknown>)) {
    const v = versionOfKey(versions, key);
    if (v && isBox(box) && hot[v.id] === undefined) hot[v.id] = box;
  }
  return withBoard(s, { pos, hot });
}

/** The parts' boxes of a received frames layout: each item's x, y, w and h over its frame's w and h. */
export function hotFromFrames(s: ReviewSession, layout: unknown, exchangeVersion?: number): ReviewSession {
  const frames = (typeof layout === "object" && layout !== null ? (layout as { frames?: unknown }).frames : null) ?? [];
  if (!Array.isArray(frames)) return s;
  const hot: Record<string, BoardBox> = {};
  for (const f of frames as Array<Record<string, unknown>>) {
    const fw = Number(f?.w);
    const fh = Number(f?.h);
    if (!(fw > 0) || !(fh > 0) || !Array.isArray(f.items)) continue;
    for (const it of f.items as Array<Record<string, unknown>>) {
      const box = [it?.x, it?.y, it?.w, it?.h].map(Number);
      if (typeof it?.item_id !== "string" || !box.every(Number.isFinite)) continue;
      const frac = (n: number, of: number): number => Math.round(Math.min(1, Math.max(0, n / of)) * 10000) / 10000;
      hot[`i:${it.item_id}`] = [frac(box[0]!, fw), frac(box[1]!, fh), frac(box[2]!, fw), frac(box[3]!, fh)];
    }
  }
  return mergeReceivedBoard(s, { pos: {}, hot }, exchangeVersion);
}
