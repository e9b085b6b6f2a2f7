// The tools that tell where a setting lives and what the program can do.
// They ask the settings window's own search and the knowledge base, which
// the start of the page hands in.
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { areaName } from "../prompt";
import type { ToolDef } from "../tools";
import { fail, str, trimmed } from "./lookup";
import { namedTool, s } from "./schema";

export interface Feature {
  area: string | null;
  title: string;
  what: string;
}

export interface Lookups {
  settings(query: string): { label: string; where: string }[];
  features(query: string): Feature[];
  featuresOf(area: string): Feature[];
}

export const SETTINGS_SHOWN = 6;
export const FEATURES_SHOWN = 5;
const AREAS = "manage, notes, canvas, edit, tree, review";

let lookups: Lookups | null = null;
export const setLookups = (next: Lookups | null): void => {
  lookups = next;
};

function findSetting(args: Rec) {
  const query = trimmed(args.query);
  if (query === "") return fail(t("tool.err.nothing_to_find"));
  const found = lookups?.settings(query) ?? [];
  if (found.length === 0) return { ok: true, found: [], note: t("tool.setting.none", { v0: query }) + t("tool.setting.none2") + t("tool.setting.none3") };
  return { ok: true, found: found.slice(0, SETTINGS_SHOWN).map((h) => ({ setting: h.label, where: h.where })), how: t("tool.setting.how") };
}

function findFeature(args: Rec) {
  const query = trimmed(args.query);
  const area = trimmed(args.area).toLowerCase();
  if (query === "" && area !== "") {
    const all = lookups?.featuresOf(area) ?? [];
    if (all.length === 0) return fail(t("tool.err.no_area", { v0: str(args.area), v1: AREAS }));
    return { ok: true, found: all.map((f) => ({ feature: f.title, how: f.what })) };
  }
  if (query === "") return fail(t("tool.err.nothing_to_find"));
  const hits = (lookups?.features(query) ?? []).filter((f) => area === "" || f.area === area);
  if (hits.length === 0) return { ok: true, found: [], note: t("tool.feature.none", { v0: query }) + t("tool.feature.none2") };
  return {
    ok: true,
    found: hits.slice(0, FEATURES_SHOWN).map((f) => ({ feature: f.title, where: f.area ? areaName(f.area) : t("tool.feature.everywhere"), how: f.what })),
  };
}

export function interfaceTools(): ToolDef[] {
  return [
    namedTool("tool.group.interface", "find_setting", ["query"], { query: s("tool.arg.setting_query") }, findSetting),
    namedTool("tool.group.interface", "find_feature", [], { query: s("tool.arg.feature_query"), area: s("tool.arg.feature_area") }, findFeature),
  ];
}
