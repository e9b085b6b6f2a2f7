// The effect library ("Библиотека эффектов", "Эффекты"): the registry's
// effects by category, then the transitions and the generators, found with
// the effect search. Each entry is dragged out with the drag type the
// timeline takes, or applied with a click: an effect to the selected layers,
// a transition at the end of the first selected clip that has a partner, a
// generator as a new layer at the playhead.
import { useState, type DragEvent } from "react";
import { t, useLanguage } from "../../core/texts";
import type { EditorPage } from "../editorPages";
import { generatorRegistry } from "../../montage/effects";
import { effectRegistry } from "../../montage/effects/registry";
import { effectSearch, type SearchCommand } from "../../montage/effects/search";
import type { EffectDef } from "../../montage/effects/types";
import { addTransition, clipsIn, transitionLabel, type TransitionType } from "../../montage";
import { applyEffectToSelection, runOp } from "../timeline/actions";
import { newLayerAtPlayhead, videoTrack } from "../timeline/CommandSearch";
import { ADJUST_TYPE, EFFECT_TYPE, GENERATOR_TYPE, TRANSITION_TYPE } from "../timeline/drops";
import { clipAfter, TRANSITION_TYPES } from "../timeline/menus";
import { usePage } from "../usePage";
import "../../montage/effects/index";

export type LibraryEntry = { kind: "effect" | "transition" | "generator"; type: string; label: string; hint: string; category: string };

const shown = (d: EffectDef) => !d.hidden && !d.legacy;
const TRANSITIONS = "transitions";
const GENERATORS = "generators";

const effectEntry = (d: EffectDef): LibraryEntry => ({ kind: "effect", type: d.type, label: d.label, hint: d.hint, category: d.category });
const others = (): (LibraryEntry & SearchCommand)[] => [
  ...TRANSITION_TYPES.map((type) => ({ kind: "transition" as const, type, label: transitionLabel(type), hint: "", category: TRANSITIONS, id: `tr:${type}` })),
  ...generatorRegistry.map((g) => ({ kind: "generator" as const, type: g.type, label: g.label, hint: g.hint, category: GENERATORS, id: `gen:${g.type}` })),
];

/** The entries by category: effects in registry order, transitions and generators last; a query ranks them with the effect search. */
export function libraryGroups(query: string): [string, LibraryEntry[]][] {
  const extra = others();
  const entries: LibraryEntry[] = query.trim()
    ? effectSearch(query, { audio: true, commands: extra }).map((h) => (h.kind === "effect" ? effectEntry(h.def) : extra.find((e) => e.id === h.id)!))
    : [...effectRegistry().filter(shown).map(effectEntry), ...extra];
  const by = new Map<string, LibraryEntry[]>();
  for (const e of entries) by.set(e.category, [...(by.get(e.category) ?? []), e]);
  // Transitions and generators stay below the effects whatever their rank.
  return [...by].sort(([a], [b]) => Number(a === TRANSITIONS || a === GENERATORS) - Number(b === TRANSITIONS || b === GENERATORS));
}

/** The drag data each kind carries: the timeline's drop types. */
export function startLibraryDrag(e: Pick<DragEvent, "dataTransfer">, entry: LibraryEntry): void {
  const type = entry.kind === "effect" ? EFFECT_TYPE : entry.kind === "transition" ? TRANSITION_TYPE : entry.type === "adjust" ? ADJUST_TYPE : GENERATOR_TYPE;
  e.dataTransfer.setData(type, entry.type);
  e.dataTransfer.effectAllowed = "copy";
}

/** The first selected clip with a clip right after it on its track, and that clip. */
function transitionPair(page: EditorPage): [string, string] | null {
  const tl = page.session.timeline();
  for (const clip of clipsIn(tl.clips, page.selection)) {
    const next = clipAfter(tl, clip);
    if (next && tl.tracks.find((k) => k.id === clip.trackId)?.kind === "video") return [clip.id, next.id];
  }
  return null;
}

function applyEntry(page: EditorPage, entry: LibraryEntry): void {
  if (entry.kind === "effect") return void applyEffectToSelection(page, entry.type);
  if (entry.kind === "generator") return newLayerAtPlayhead(page, entry.type);
  const pair = transitionPair(page);
  if (pair) runOp(page, (tl) => addTransition(tl, pair[0], pair[1], entry.type as TransitionType));
}

function usable(page: EditorPage, entry: LibraryEntry): boolean {
  if (page.readOnly) return false;
  if (entry.kind === "effect") return page.selection.length > 0;
  if (entry.kind === "transition") return transitionPair(page) !== null;
  return entry.type === "ctrl" || videoTrack(page) !== null;
}

const categoryTitle = (cat: string) => (cat === TRANSITIONS || cat === GENERATORS ? t(`editor.dock.fxlib.${cat}` as never) : t(`fx.cat.${cat}` as never));

export function EffectLibrary({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const [query, setQuery] = useState("");
  return (
    <div className="qn-fxlib" data-fx-library>
      <input className="qn-fxlib__search" data-fx-search type="search" value={query} placeholder={t("editor.dock.fxlib.search")} onChange={(e) => setQuery(e.target.value)} />
      {libraryGroups(query).map(([cat, entries]) => (
        <section key={cat} className="qn-fxlib__cat" data-fx-cat={cat}>
          <h4>{categoryTitle(cat)}</h4>
          {entries.map((entry) => (
            <button
              key={`${entry.kind}:${entry.type}`}
              type="button"
              className="qn-fxlib__item"
              data-fx-item={entry.kind === "effect" ? entry.type : undefined}
              data-fx-entry={`${entry.kind}:${entry.type}`}
              title={entry.hint || undefined}
              draggable={!page.readOnly}
              aria-disabled={!usable(page, entry)}
              onDragStart={(e) => startLibraryDrag(e, entry)}
              onClick={() => usable(page, entry) && applyEntry(page, entry)}
            >
              {entry.label}
            </button>
          ))}
        </section>
      ))}
    </div>
  );
}
