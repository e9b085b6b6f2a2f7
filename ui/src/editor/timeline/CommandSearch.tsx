// The floating command search: effects and the editor's commands ranked
// together; Enter or a click runs the highlighted entry and closes.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { translate } from "../../core/texts";
import { openCompDialog } from "../comps/compDialog";
import { openExport } from "../export/queueRunner";
import { exportFrame } from "../export/frame";
import type { EditorPage } from "../editorPages";
import type { SearchHit } from "../../montage/effects";
import { addAdjustmentLayer, decompose, deleteSelection } from "../../montage";
import { askPrecompose } from "../PrecomposeDialog";
import { applyEffectToSelection, runOp, runSelecting, say } from "./actions";
import { searchCommands, searchEntries, searchFooter } from "./commandSearch";
import { runTrimPrev } from "./menus";
import { placeGenerated } from "./place";
import { clipIdSet, idSet } from "../../montage/idSet";

const tx = (key: string) => translate(`editor.tl.cmd.${key}`);

/** The track a new layer goes onto from the search: the selected clip's video track, else the first unlocked one. */
export function videoTrack(page: EditorPage): string | null {
  const tl = page.session.timeline();
  const chosen = idSet(page.selection);
  const own = tl.clips.find((c) => chosen.has(c.id));
  const track = own && tl.tracks.find((t) => t.id === own.trackId && t.kind === "video" && !t.locked);
  return track?.id ?? tl.tracks.find((t) => t.kind === "video" && !t.locked)?.id ?? null;
}

/** A generated layer of this type at the playhead (the adjustment layer above its track), as the search's "Создать" entries make it. */
export function newLayerAtPlayhead(page: EditorPage, type: string): void {
  const track = videoTrack(page);
  if (type === "adjust") {
    if (track) runOp(page, (tl) => addAdjustmentLayer(tl, track, page.time));
    return;
  }
  runSelecting(page, (tl) => placeGenerated(tl, type, type === "ctrl" ? null : track, page.time));
}

function runCommand(page: EditorPage, id: string): void {
  if (id.startsWith("gen:")) return newLayerAtPlayhead(page, id.slice(4));
  switch (id) {
    case "trimprev":
      return void runTrimPrev(page);
    case "gapdel":
      return void runOp(page, (tl) => deleteSelection(tl, page.selection));
    case "precompose":
      return void askPrecompose(page);
    case "decompose": {
      const out = decompose(page.session.project(), page.selection[0]!);
      say(out.toast);
      if (out.project !== page.session.project()) page.session.commitProject(out.project);
      return;
    }
    case "adjust":
      return newLayerAtPlayhead(page, "adjust");
    case "export":
      return void openExport(page);
    case "frame":
      return void exportFrame(page);
    case "project":
      return openCompDialog(page, "edit");
    case "rulers":
      return patchUiPrefs({ editRulers: getUiPrefs().editRulers !== true });
  }
}

export function CommandSearch({ page, onClose }: { page: EditorPage; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [at, setAt] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const tl = page.session.timeline();
  const commands = useMemo(() => searchCommands({ tl, selection: page.selection, rulers: getUiPrefs().editRulers === true }), [tl, page.selection]);
  const hits = useMemo(() => searchEntries(query, commands), [query, commands]);
  const clips = page.selection.filter((id) => clipIdSet(tl).has(id)).length;
  const run = (hit: SearchHit | undefined) => {
    if (!hit) return;
    onClose();
    if (hit.kind === "command") runCommand(page, hit.id);
    else applyEffectToSelection(page, hit.type);
  };
  useLayoutEffect(() => {
    const away = (e: PointerEvent) => !box.current?.contains(e.target as Node) && onClose();
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, [onClose]);
  return (
    <div ref={box} className="qn-tl__search" data-cmd-search>
      <input
        autoFocus
        className="qn-tl__search-field"
        placeholder={tx("placeholder")}
        value={query}
        onChange={(e) => (setQuery(e.target.value), setAt(0))}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") (e.preventDefault(), setAt((i) => Math.min(hits.length - 1, i + 1)));
          else if (e.key === "ArrowUp") (e.preventDefault(), setAt((i) => Math.max(0, i - 1)));
          else if (e.key === "Enter") (e.preventDefault(), run(hits[at]));
          else if (e.key === "Escape") (e.preventDefault(), e.stopPropagation(), onClose());
        }}
      />
      {hits.length === 0 ? (
        <p className="qn-tl__search-none">{tx("none")}</p>
      ) : (
        <ul className="qn-tl__search-list" role="listbox">
          {hits.map((h, i) => (
            <li
              key={h.kind === "command" ? `c:${h.id}` : `e:${h.type}`}
              role="option"
              aria-selected={i === at}
              className={i === at ? "qn-tl__search-on" : undefined}
              data-search-entry={h.kind === "command" ? h.id : h.type}
              onPointerEnter={() => setAt(i)}
              onClick={() => run(h)}
            >
              <span className="qn-tl__search-label">{h.label}</span>
              {h.kind === "command" && <span className="qn-tl__search-tag">{tx("tag")}</span>}
              <span className="qn-tl__search-hint">{h.kind === "command" ? h.command.hint : h.def.hint}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="qn-tl__search-foot" data-search-footer>
        {searchFooter(clips)}
      </div>
    </div>
  );
}
