// The editor's sources beside the shared project panel: row meta, sequence
// items and the item menu with the media jobs.
import { useState } from "react";
import { translate, useLanguage } from "../../core/texts";
import type { MediaSource } from "../montage";
import type { EditorPage } from "../editorPages";
import { ContextMenu, type MenuEntry } from "../comps/ContextMenu";
import { openCompDialog } from "../comps/compDialog";
import { compTc, formatTc } from "../comps/timecode";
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
  if (src.kind === "seq") items.push("-", { label: tx("menu_delete_seq"), attr: "delete-seq", danger: true, onClick: () => void deleteSequence(page, src.id) });
  return items;
}

export function SourceList({ page }: { page: EditorPage }) {
  useLanguage();
  const project = page.session.project();
  const comp = project.timelines.find((c) => c.id === project.activeId) ?? null;
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  const [interpreting, setInterpreting] = useState<string | null>(null);
  const [showing, setShowing] = useState<string | null>(null);
  const sources = project.sources.filter((s) => s.kind !== "comp");
  if (!sources.length) return null;
  const shown = menu && sources.find((s) => s.id === menu.id);
  const interp = interpreting ? sources.find((s) => s.id === interpreting) : undefined;
  const props = showing ? sources.find((s) => s.id === showing) : undefined;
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
          onDoubleClick={() => s.kind === "seq" && setShowing(s.id)}
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu({ id: s.id, x: e.clientX, y: e.clientY });
          }}
        >
          <span className="qn-srclist__icon">{s.kind === "seq" ? "▤" : s.kind === "still" ? "▨" : s.hasVideo ? "▶" : "♪"}</span>
          <span className="qn-srclist__name">{s.name}</span>
          <span className="qn-srclist__meta">{sourceMeta(s, comp)}</span>
        </div>
      ))}
      {shown && <ContextMenu at={menu} header={shown.name} items={menuFor(page, shown, () => setInterpreting(shown.id), () => setShowing(shown.id))} onClose={() => setMenu(null)} />}
      {interp && <InterpretDialog page={page} source={interp} onClose={() => setInterpreting(null)} />}
      {props && <SourceProperties page={page} source={props} onClose={() => setShowing(null)} />}
    </div>
  );
}
