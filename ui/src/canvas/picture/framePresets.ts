// Output sizes a frame can take: the built-in groups and the user's own
// presets from the document settings, a user preset shown only on the
// canvas of its project (or everywhere when it has none).

export interface FramePreset {
  id: string;
  name: string;
  w: number;
  h: number;
  group: string;
}

export interface PresetGroup {
  name: string;
  presets: FramePreset[];
}

const SOCIAL = "Соцсети";
const VIDEO = "Видео";
const PRINT = "Печать и экран";
export const OWN_GROUP = "Свои";

const builtIn = (group: string, rows: [string, number, number][]): FramePreset[] =>
  rows.map(([name, w, h], i) => ({ id: `b:${group}:${i}`, name, w, h, group }));

export const BUILT_IN_PRESETS: readonly FramePreset[] = [
  ...builtIn(SOCIAL, [
    ["Квадрат 1:1", 1080, 1080],
    ["Пост 4:5", 1080, 1350],
    ["Альбом 5:4", 1350, 1080],
    ["Сторис · Reels 9:16", 1080, 1920],
  ]),
  ...builtIn(VIDEO, [
    ["HD 720p", 1280, 720],
    ["Full HD 1080p", 1920, 1080],
    ["QHD 1440p", 2560, 1440],
    ["4K UHD", 3840, 2160],
    ["Вертикаль", 1080, 1920],
    ["Вертикаль 4K", 2160, 3840],
    ["Классика 4:3", 1440, 1080],
  ]),
  ...builtIn(PRINT, [
    ["A4 · 300 dpi", 2480, 3508],
    ["A4 альбом · 300 dpi", 3508, 2480],
    ["A5 · 300 dpi", 1748, 2480],
  ]),
];

export interface UserPreset extends FramePreset {
  projectId: string | null;
}

/** A stored user preset in its normal form, or null when it is not one. */
export function readUserPreset(v: unknown): UserPreset | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  const w = Math.round(Number(r.w));
  const h = Math.round(Number(r.h));
  if (typeof r.id !== "string" || !(w > 0) || !(h > 0)) return null;
  const name = (typeof r.name === "string" ? r.name.trim() : "").slice(0, 40);
  const group = (typeof r.group === "string" ? r.group.trim() : "").slice(0, 30) || OWN_GROUP;
  return { id: r.id, name: name || `${w} × ${h}`, w, h, group, projectId: typeof r.projectId === "string" ? r.projectId : null };
}

/**
 * The groups offered on a canvas of the project: the three built-in ones,
 * then the listed extra groups in order, then any other group a visible
 * user preset names; empty groups are left out.
 */
export function presetGroups(customPresets: unknown, extraGroups: unknown, projectId: string | null): PresetGroup[] {
  const users = (Array.isArray(customPresets) ? customPresets : [])
    .map(readUserPreset)
    .filter((p): p is UserPreset => p !== null && (p.projectId === null || p.projectId === projectId));
  const order = [SOCIAL, VIDEO, PRINT];
  for (const g of Array.isArray(extraGroups) ? extraGroups : []) if (typeof g === "string" && g.trim() !== "" && !order.includes(g.trim())) order.push(g.trim());
  for (const p of users) if (!order.includes(p.group)) order.push(p.group);
  const all: FramePreset[] = [...BUILT_IN_PRESETS, ...users];
  return order.map((name) => ({ name, presets: all.filter((p) => p.group === name) })).filter((g) => g.presets.length > 0);
}
