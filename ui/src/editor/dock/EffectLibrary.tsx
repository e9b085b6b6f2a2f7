// The effect library ("Библиотека эффектов", "Эффекты"): the registry's
// effects by category, found with the effect search; a click applies one to
// the selected layers.
import { useState } from "react";
import { t, useLanguage } from "../../core/texts";
import type { EditorPage } from "../editorPages";
import { effectRegistry } from "../effects/registry";
import { effectSearch } from "../effects/search";
import type { EffectDef } from "../effects/types";
import { applyEffectToSelection } from "../timeline/actions";
import { usePage } from "../usePage";
import "../effects/index";

const shown = (d: EffectDef) => !d.hidden && !d.legacy;

function groups(query: string): [string, EffectDef[]][] {
  const defs = query.trim() ? effectSearch(query, { audio: true }).flatMap((h) => (h.kind === "effect" ? [h.def] : [])) : effectRegistry().filter(shown);
  const by = new Map<string, EffectDef[]>();
  for (const d of defs) by.set(d.category, [...(by.get(d.category) ?? []), d]);
  return [...by];
}

export function EffectLibrary({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const [query, setQuery] = useState("");
  const none = page.readOnly || page.selection.length === 0;
  return (
    <div className="qn-fxlib" data-fx-library>
      <input className="qn-fxlib__search" data-fx-search type="search" value={query} placeholder={t("editor.dock.fxlib.search")} onChange={(e) => setQuery(e.target.value)} />
      {groups(query).map(([cat, defs]) => (
        <section key={cat} className="qn-fxlib__cat" data-fx-cat={cat}>
          <h4>{t(`fx.cat.${cat}`)}</h4>
          {defs.map((d) => (
            <button key={d.type} type="button" className="qn-fxlib__item" data-fx-item={d.type} title={d.hint} disabled={none} onClick={() => applyEffectToSelection(page, d.type)}>
              {d.label}
            </button>
          ))}
        </section>
      ))}
    </div>
  );
}
