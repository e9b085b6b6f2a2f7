// The command search (Mod+Space): the editor's commands offered for the
// state at hand, ranked together with the effects by the effect search.
import { translate } from "../../core/texts";
import { hotkeyLabel } from "../../frame";
import { effectSearch, generatorRegistry, type SearchCommand, type SearchHit } from "../../montage/effects";
import { clipIdSet, type WorkingTimeline } from "../../montage";
import { parseGap } from "./selection";

export const SEARCH_LIMIT = 9;

export interface SearchState {
  tl: WorkingTimeline;
  selection: readonly string[];
  rulers: boolean;
}

const tx = (key: string, v0?: unknown) => translate(`editor.tl.cmd.${key}`, v0 === undefined ? {} : { v0 });
const words = (key: string) => tx(`${key}.words`).split(" ");

function command(id: string, key: string, hint?: string, label?: string): SearchCommand {
  return { id, label: label ?? tx(key), hint: hint ?? tx(`${key}.hint`), words: words(key) };
}

/** The commands in their order, those the state offers. */
export function searchCommands(s: SearchState): SearchCommand[] {
  const clips = s.selection.filter((id) => clipIdSet(s.tl).has(id));
  const gaps = s.selection.filter((id) => parseGap(id));
  const out: SearchCommand[] = [command("trimprev", "trimprev", translate("editor.tl.cmd.trimprev.hint", { v0: hotkeyLabel("edit.trimOrDropper"), v1: hotkeyLabel("edit.trimPrev") }))];
  if (gaps.length === 1 && s.selection.length === 1) out.push(command("gapdel", "gapdel"));
  if (s.selection.length) out.push(command("precompose", "precompose", clips.length > 1 ? tx("precompose.hint_many", clips.length) : tx("precompose.hint")));
  const one = clips.length === 1 ? s.tl.clips.find((c) => c.id === clips[0]) : undefined;
  if (one && s.tl.sources.find((x) => x.id === one.sourceId)?.kind === "comp") out.push(command("decompose", "decompose"));
  for (const g of generatorRegistry) {
    if (g.type === "adjust") continue;
    out.push({ id: `gen:${g.type}`, label: tx("create", g.label), hint: g.hint || tx("gen.hint"), words: words("gen") });
  }
  const adjust = generatorRegistry.find((g) => g.type === "adjust");
  out.push(command("adjust", "adjust", undefined, tx("create", adjust?.label ?? "")));
  out.push(command("export", "export"));
  out.push(command("frame", "frame"));
  out.push(command("project", "project"));
  out.push(command("rulers", "rulers", hotkeyLabel("edit.rulers"), tx(s.rulers ? "rulers.off" : "rulers.on")));
  return out;
}

/** At most nine entries: score first, commands before effects, then by label. */
export function searchEntries(query: string, commands: readonly SearchCommand[]): SearchHit[] {
  return effectSearch(query, { commands }).slice(0, SEARCH_LIMIT);
}

export function searchFooter(selectedClips: number): string {
  return tx("footer") + (selectedClips > 1 ? tx("footer_many", selectedClips) : "") + tx("footer_end");
}
