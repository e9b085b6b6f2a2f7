// The editor's sources beside the shared project panel: row meta, the sources
// it has no item for (sequences) and the item menu with the media jobs.
import { pickSource } from "../timeline/picked";
import { runSourceEdit } from "../timeline/actions";
import { useState, type ReactElement } from "react";
import { translate, useLanguage } from "../../core/texts";
import type { MediaSource } from "../../montage";
import type { EditorPage } from "../editorPages";
import { ContextMenu, type MenuEntry } from "../comps/ContextMenu";
import { openCompDialog } from "../comps/compDialog";
import { compTc, formatTc } from "../../montage/timecode";
import { InterpretDialog } from "./InterpretDialog";
import { SourceProperties } from "./SourceProperties";
import { backToOriginal, buildProxy, deleteSequence, resetSource } from "./userJobs";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.src.${key}` as never, params);

export function sourceMeta(src: MediaSource, comp: { fps: number } | null): string {
  if (src.kind === "still") return tx("meta_still", { v0: `${src.w}×${src.h}` });
  if (src.kind === "seq") return tx("meta_seq", { v0: src.seq?.count ?? 0, v1: formatTc(src.duration, src.fps || 25) });
  return compTc(src.duration, comp ? { fps: comp.fps } : null) + (src.proxy ? tx("meta_proxy") : "");
}

function menuFor(page: EditorPage, src: MediaSource, interpret: () => void, props: () => void): MenuEntry[] {
  const items: MenuEntry[] = [{ label: tx(src.kind === "seq" ? "menu_seq_settings" : "menu_props"), attr: "props", onClick: props }];
  if (src.hasVideo && src.kind !== "still")
    items.push({ label: tx(src.proxy ? "menu_reproxy" : "menu_proxy"), attr: "proxy", onClick: () => void buildProxy(page, src.id) });
  if (src.proxy) items.push({ label: tx("menu_original"), attr: "original", onClick: () => backToOriginal(page, src.id) });
  if (src.kind === "media" && src.hasVideo) {
    items.push({ label: tx("menu_interpret"), attr: "interpret", onClick: interpret });
    if (src.interp) items.push({ label: tx("menu_reset"), attr: "reset", onClick: () => resetSource(page, src.id) });
    items.push({ label: tx("menu_new_comp"), attr: "new-comp", onClick: () => openCompDialog(page, "create", src.id) });
  }
  // The selected clip takes this source's place, as the replace edit does with the picked item.
  const replace = () => (pickSource(page, src.id), runSourceEdit(page, "replace"));
  items.push({ label: translate("editor.tl.m.replace_media"), attr: "replace-media", disabled: page.readOnly || !page.selection.length, onClick: () => void replace() });
  if (src.kind === "seq") items.push("-", { label: tx("menu_delete_seq"), attr: "delete-seq", danger: true, onClick: () => void deleteSequence(page, src.id) });
  return items;
}

export interface SourceMenu {
  open: (id: string, at: { x: number; y: number }) => void;
  showProps: (id: string) => void;
  /** Opens the interpretation dialog of a source. */
  interpret: (id: string) => void;
  /** The open menu and dialogs, to be mounted once. */
  node: ReactElement;
}

/** The item menu of a source with its dialogs, shared by the list below and the project panel's media items. */
export function useSourceMenu(page: EditorPage): SourceMenu {
  const sources = page.session.project().sources;
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const [interpreting, setInterpreting] = useState<string | null>(null);
  const [showing, setShowing] = useState<string | null>(null);
  const shown = menu && sources.find((s) => s.id === menu.id);
  const interp = interpreting ? sources.find((s) => s.id === interpreting) : undefined;
  const props = showing ? sources.find((s) => s.id === showing) : undefined;
  const node = (
    <>
      {shown && <ContextMenu at={menu} header={shown.name} items={menuFor(page, shown, () => setInterpreting(shown.id), () => setShowing(shown.id))} onClose={() => setMenu(null)} />}
      {interp && <InterpretDialog page={page} source={interp} onClose={() => setInterpreting(null)} />}
      {props && <SourceProperties page={page} source={props} onClose={() => setShowing(null)} />}
    </>
  );
  return { open: (id, at) => setMenu({ id, ...at }), showProps: setShowing, interpret: setInterpreting, node };
}

/** The media row a source stands for, if any (an interpreted copy stands for its original's). */
export function sourceRowId(src: MediaSource): string | null {
  const from = src.interp?.from?.mediaId;
  return src.mediaId ?? (typeof from === "string" ? from : null);
}

/**
 * The sources the project panel does not show as its items: media whose row
 * is not among `shownRows` (sequences are the panel's own items).
 */
export function SourceList({ page, menu, shownRows }: { page: EditorPage; menu: SourceMenu; shownRows: ReadonlySet<string> }) {
  useLanguage();
  const project = page.session.project();
  const comp = project.timelines.find((c) => c.id === project.activeId) ?? null;
  const sources = project.sources.filter((s) => s.kind !== "comp" && s.kind !== "seq" && !shownRows.has(sourceRowId(s) ?? ""));
  if (!sources.length) return null;
  return (
    <div className="qn-srclist" data-source-list>
      {sources.map((s) => (
        <div
          key={s.id}
          className="qn-srclist__row"
          data-source={s.id}
          data-source-kind={s.kind}
          data-peaks={s.peaks ? s.peaks.length : undefined}
          data-aproxy={s.aproxy ? "" : undefined}
          data-proxy={s.proxy ? "" : undefined}
          onClick={() => pickSource(page, s.id)}
          onDoubleClick={() => s.kind === "seq" && menu.showProps(s.id)}
          onContextMenu={(e) => {
            e.preventDefault();
            menu.open(s.id, { x: e.clientX, y: e.clientY });
          }}
        >
          <span className="qn-srclist__icon">{s.kind === "seq" ? "▤" : s.kind === "still" ? "▨" : s.hasVideo ? "▶" : "♪"}</span>
          <span className="qn-srclist__name">{s.name}</span>
          <span className="qn-srclist__meta">{sourceMeta(s, comp)}</span>
        </div>
      ))}
    </div>
  );
}
