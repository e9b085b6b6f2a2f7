// The "canvasFrame" block: a frame of a canvas as a picture that redraws a
// moment after the canvas changes, with its caption; a click opens the
// canvas, a right click picks another frame.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { openAreaDocument } from "../../core/objects";
import { appStore, useAppStore } from "../../core/store";
import { t, translate } from "../../core/texts";
import type { KestrixDocument } from "../../core/model/types";
import { type AnchorRect, openTab, anchorOf } from "../../frame";
import { canvasRender } from "./canvasRender";
import { FramePicker, type FramePick } from "./FramePicker";
import { frameSource, type CanvasItem, type FrameRef } from "./liveBlocks";
import "./liveBlocks.css";

export const REDRAW_MS = 600;

/** A work item opens in the canvas area as a whole; a task or note at that canvas tab. */
function openCanvas(doc: KestrixDocument, ref: FrameRef): KestrixDocument | null {
  if (ref.kind === "task" || ref.kind === "note") return openAreaDocument(doc, ref.kind, ref.objectId, "canvas", ref.tabId);
  if (ref.kind !== "unit" || !doc.units.some((u) => u.id === ref.objectId)) return null;
  const ws = doc.workspaces.docs;
  const old = ws.tabs.find((x) => x.kind === "unit" && x.objectId === ref.objectId);
  const next = old ? { ...doc, workspaces: { ...doc.workspaces, docs: { ...ws, activeTabId: old.id } } } : openTab(doc, "unit", ref.objectId, null);
  return { ...next, workspaces: { ...next.workspaces, active: "canvas" } };
}

type Preview = { url: string } | "gone" | null;

/**
 * The picture of the frame, redrawn once the canvas has been still for a
 * moment (at once while there is none yet). Without the canvas's drawing
 * there is no picture; a missing frame or a failed drawing marks it gone.
 */
function useFramePreview(content: string | null, items: readonly CanvasItem[] | null, frame: CanvasItem | null, frameId: string): Preview {
  const [preview, setPreview] = useState<Preview>(null);
  const shownUrl = useRef<string | null>(null);
  const latest = useRef({ items, frame });
  latest.current = { items, frame };
  useEffect(() => {
    if (content === null) return;
    let live = true;
    const timer = setTimeout(
      () => {
        const { items: all, frame: item } = latest.current;
        if (!item || !all) return setPreview("gone");
        const render = canvasRender();
        if (!render) return;
        render
          .renderItemSvg({ item, items: all, box: render.itemBounds(item, all) })
          .then((svg) => {
            if (!live) return;
            const url = URL.createObjectURL(new Blob([svg], { type: "image/svg+xml;charset=utf-8" }));
            if (shownUrl.current) URL.revokeObjectURL(shownUrl.current);
            shownUrl.current = url;
            setPreview({ url });
          })
          .catch(() => live && setPreview("gone"));
      },
      shownUrl.current ? REDRAW_MS : 0,
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [content, frameId]);
  useEffect(
    () => () => {
      if (shownUrl.current) URL.revokeObjectURL(shownUrl.current);
    },
    [],
  );
  return preview;
}

export interface CanvasFrameViewProps {
  refs: FrameRef;
  prefer: { kind: string; id: string } | null;
  editable: boolean;
  onPick(pick: FramePick): void;
}

export function CanvasFrameView({ refs, prefer, editable, onPick }: CanvasFrameViewProps) {
  const doc = useAppStore((s) => s.data);
  const src = useMemo(() => (doc ? frameSource(doc, refs) : null), [doc, refs.kind, refs.objectId, refs.tabId, refs.frameId]);
  const preview = useFramePreview(src?.content ?? null, src?.items ?? null, src?.frame ?? null, refs.frameId);
  const [picker, setPicker] = useState<AnchorRect | null>(null);
  const openPicker = (e: MouseEvent) => {
    e.preventDefault();
    if (!editable) return;
    setPicker(anchorOf(e.currentTarget));
  };
  const chooser = picker && <FramePicker rect={picker} prefer={prefer} onPick={onPick} onClose={() => setPicker(null)} />;
  const gone = preview === "gone" && !src?.frame;
  if (!refs.frameId || !src || gone) {
    return (
      <div className="qn-live" contentEditable={false} data-canvas-frame={refs.frameId} data-canvas-frame-state="pick">
        <button type="button" className="qn-live__pick" onClick={openPicker} disabled={!editable} data-canvas-frame-pick>
          {t(refs.frameId ? "cvframe.gone_pick" : "cvframe.pick")}
        </button>
        {chooser}
      </div>
    );
  }
  const open = () => {
    const now = appStore.getState().data;
    const next = now ? openCanvas(now, refs) : null;
    if (next) appStore.getState().persist(next);
  };
  const url = preview && preview !== "gone" ? preview.url : null;
  return (
    <div className="qn-live" contentEditable={false} data-canvas-frame={refs.frameId} data-canvas-frame-state={url ? "shown" : "waiting"}>
      <button type="button" className="qn-frame" title={t("cvframe.open_tip")} onClick={open} onContextMenu={openPicker}>
        {url ? <img className="qn-frame__picture" src={url} alt={src.label} /> : <span className="qn-frame__empty" aria-hidden />}
        <span className="qn-frame__caption" data-canvas-frame-caption>
          {translate("cvframe.caption", { v0: src.title, v1: src.label })} · {t("cvframe.live")}
        </span>
      </button>
      {chooser}
    </div>
  );
}
