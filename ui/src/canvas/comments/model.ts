// Board comments as the document keeps them: numbered pins on the board or
// on an item (as fractions of its bounds, so they follow it), each with a
// thread of replies, and resolved or open.
import { itemBounds } from "../model/tree";
import type { BoardComment, CanvasDoc, CanvasItem } from "../model/types";
import { hiddenAnywhere } from "../board/transform";

export interface Reply {
  id: string;
  text: string;
  at: string;
  editedAt?: string;
}

export type Comment = BoardComment & { replies?: Reply[]; attachments?: { id: string; kind: "image" | "file"; ref: string; name: string }[] };

export const RESOLVE_LINGER_MS = 220;

export const commentsOf = (doc: CanvasDoc): Comment[] => (Array.isArray(doc.comments) ? (doc.comments as Comment[]) : []);

/** A new comment at the point, pinned to the item when it can carry one; numbered one past the largest number. */
export function newComment(doc: CanvasDoc, at: { x: number; y: number }, item: CanvasItem | null, id: string, now: Date): Comment {
  const n = commentsOf(doc).reduce((m, c) => Math.max(m, typeof c.n === "number" ? c.n : 0), 0) + 1;
  const c: Comment = { id, n, x: Math.round(at.x), y: Math.round(at.y), text: "", at: now.toISOString(), done: false, replies: [], attachments: [] };
  if (item && item.locked !== true && item.mask !== true) {
    const b = itemBounds(item, doc.items);
    if (b.w > 0 && b.h > 0) Object.assign(c, { itemId: item.id, fx: (at.x - b.x) / b.w, fy: (at.y - b.y) / b.h });
  }
  return c;
}

/** Where the pin shows: on its item while that exists and shows, else at its own point. */
export function pinAt(c: Comment, items: readonly CanvasItem[]): { x: number; y: number } {
  const item = c.itemId ? items.find((i) => i.id === c.itemId) : undefined;
  if (!item || hiddenAnywhere(item, items) || typeof c.fx !== "number" || typeof c.fy !== "number") return { x: c.x, y: c.y };
  const b = itemBounds(item, items);
  return { x: b.x + c.fx * b.w, y: b.y + c.fy * b.h };
}

/** The list title: the first non-blank line, trimmed; null when there is none. */
export const commentTitle = (c: Comment): string | null => c.text.split(/\r?\n/).map((l) => l.trim()).find((l) => l !== "") ?? null;

export const messageCount = (c: Comment): number => 1 + (c.replies?.length ?? 0);

export function withComment(doc: CanvasDoc, id: string, change: (c: Comment) => Comment | null): CanvasDoc {
  const out: Comment[] = [];
  for (const c of commentsOf(doc)) {
    if (c.id !== id) out.push(c);
    else {
      const next = change(c);
      if (next) out.push(next);
    }
  }
  return { ...doc, comments: out };
}

export const addReply = (c: Comment, id: string, text: string, now: Date): Comment => ({ ...c, replies: [...(c.replies ?? []), { id, text, at: now.toISOString() }] });
export const editReply = (c: Comment, id: string, text: string, now: Date): Comment => ({ ...c, replies: (c.replies ?? []).map((r) => (r.id === id ? { ...r, text, editedAt: now.toISOString() } : r)) });
export const deleteReply = (c: Comment, id: string): Comment => ({ ...c, replies: (c.replies ?? []).filter((r) => r.id !== id) });
