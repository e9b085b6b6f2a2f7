// The works of a still session. Pictures that came from canvas frames are
// grouped by their exchange version and frame: a frame shows as its whole
// picture or as its parts, and a frame's background is never a work alone.
import type { ReviewSession, ReviewVersion } from "../model/session";

export type FrameMode = "full" | "items";

export interface FrameGroup {
  key: string;
  /** The frame's id inside its exchange version; null for the loose pictures of a version. */
  groupId: string | null;
  full: ReviewVersion | null;
  items: ReviewVersion[];
  mode: FrameMode;
  /** The works the group shows in its mode. */
  list: ReviewVersion[];
}

export const isBackground = (v: Pick<ReviewVersion, "fbItemId">): boolean => (v.fbItemId ?? "").endsWith("~bg");
export const isFramed = (s: Pick<ReviewSession, "versions">): boolean => s.versions.some((v) => v.fbGroupId !== undefined);
const pictures = (s: Pick<ReviewSession, "versions">): ReviewVersion[] => s.versions.filter((v) => v.kind === "image");

const exchangeKey = (v: Pick<ReviewVersion, "fbVersionId">): string => `v${v.fbVersionId ?? 0}:`;

function modeOf(s: Pick<ReviewSession, "fbFrameMode">, g: Omit<FrameGroup, "mode" | "list">): FrameMode {
  if (!g.full) return "items";
  const stored = g.groupId ? s.fbFrameMode?.[g.groupId] : undefined;
  if (stored) return stored;
  return g.items.some(isBackground) ? "full" : "items";
}

function listOf(g: Omit<FrameGroup, "list">): ReviewVersion[] {
  if (g.mode === "full" && g.full) return [g.full];
  const parts = g.items.filter((v) => !isBackground(v));
  return parts.length > 0 || g.items.length === 0 ? parts : g.items;
}

/** The groups in the order their first picture comes in the session. */
export function frameGroups(s: Pick<ReviewSession, "versions" | "fbFrameMode">): FrameGroup[] {
  const byKey = new Map<string, Omit<FrameGroup, "mode" | "list">>();
  for (const v of pictures(s)) {
    const key = exchangeKey(v) + (v.fbGroupId ?? "");
    let g = byKey.get(key);
    if (!g) byKey.set(key, (g = { key, groupId: v.fbGroupId ?? null, full: null, items: [] }));
    if (v.fbGroupId !== undefined && v.fbFull && !g.full) g.full = v;
    else g.items.push(v);
  }
  return [...byKey.values()].map((g) => {
    const mode = modeOf(s, g);
    return { ...g, mode, list: listOf({ ...g, mode }) };
  });
}

/** The works in board order: the groups' lists when framed, else every picture. */
export function worksOf(s: Pick<ReviewSession, "versions" | "fbFrameMode">): ReviewVersion[] {
  return isFramed(s) ? frameGroups(s).flatMap((g) => g.list) : pictures(s);
}

/** The group a picture belongs to (its frame when it is a part or the background of one). */
export const groupOf = (groups: readonly FrameGroup[], versionId: string): FrameGroup | null =>
  groups.find((g) => g.full?.id === versionId || g.items.some((v) => v.id === versionId)) ?? null;
