// The entries of the add-node menu: the plain kinds, then the model groups
// from the catalogue, then the tools. An entry id "kind:provider" makes a
// node of that kind with that model; a bare id is a kind.
import { cvText } from "../texts";
import type { MenuModel } from "./catalogue";
import type { GenKind } from "./node";

export interface PaletteEntry {
  id: string;
  label: string;
  hint: string;
  group: string | null;
}

export const GROUPS = ["image", "video", "audio", "tools"] as const;
const PREFERRED = ["cloud-gpt-image", "cloud-nano-banana", "cloud-flux"];

export const groupLabel = (g: string): string => cvText(`node.group.${g}`);

function ordered(models: readonly MenuModel[]): MenuModel[] {
  const rank = (m: MenuModel) => {
    const i = PREFERRED.indexOf(m.id);
    return i < 0 ? PREFERRED.length : i;
  };
  return models
    .map((m, i) => ({ m, i }))
    .sort((a, b) => Number(b.m.cloud) - Number(a.m.cloud) || rank(a.m) - rank(b.m) || a.i - b.i)
    .map((x) => x.m);
}

export function palette(models: readonly MenuModel[]): PaletteEntry[] {
  const plain = (["prompt", "enhance", "elements", "doc"] as const).map((k): PaletteEntry => ({ id: k, label: cvText(`node.kind.${k}`), hint: cvText(`node.long.${k}`), group: null }));
  const groups: PaletteEntry[] = [];
  for (const g of ["image", "video", "audio"]) {
    for (const m of ordered(models.filter((x) => x.group === g))) groups.push({ id: `model:${m.id}`, label: m.label, hint: m.note || cvText("node.model_long"), group: g });
  }
  // Without a model catalogue a model node still can be made; it gets its model later.
  if (!models.length) groups.push({ id: "model", label: cvText("node.kind.model"), hint: cvText("node.model_long"), group: "image" });
  const tools = (["upscale", "worldlabs"] as const).map((k): PaletteEntry => ({ id: k, label: cvText(`node.kind.${k}`), hint: cvText(`node.long.${k}`), group: "tools" }));
  return [...plain, ...groups, ...tools];
}

export function entryKind(id: string): { kind: GenKind; provider?: string } {
  const at = id.indexOf(":");
  if (at < 0) return { kind: id as GenKind };
  return { kind: id.slice(0, at) as GenKind, provider: id.slice(at + 1) };
}

/** Entries whose label, hint or group label holds every word of the query, best hits first. */
export function searchPalette(entries: readonly PaletteEntry[], query: string): PaletteEntry[] {
  const words = query.toLocaleLowerCase("ru").split(/\s+/).filter(Boolean);
  if (!words.length) return [...entries];
  const scored: { e: PaletteEntry; score: number }[] = [];
  for (const e of entries) {
    const label = e.label.toLocaleLowerCase("ru");
    const hay = `${label} ${e.hint.toLocaleLowerCase("ru")} ${e.group ? groupLabel(e.group).toLocaleLowerCase("ru") : ""} ${cvText("node.menu_words").toLocaleLowerCase("ru")}`;
    if (!words.every((w) => hay.includes(w))) continue;
    const score = words.reduce((s, w) => s + (label.startsWith(w) ? 3 : label.includes(w) ? 2 : 1), 0);
    scored.push({ e, score });
  }
  return scored.sort((a, b) => b.score - a.score || a.e.label.localeCompare(b.e.label, "ru")).map((x) => x.e);
}
