// The timeline's toolbar: the mode switch, tools, the source edits (from
// 1060 px), snapping, "+ Добавить", the motion-blur hint, the view-cache
// button (from 760 px), the settings menu and the large time code (from 1180 px).
import { memo, useEffect, useRef, useState } from "react";
import { translate, useLanguage } from "../../core/texts";
import { hotkeyLabel, MenuItem, MenuPopover } from "../../frame";
import { compTc } from "../../montage/timecode";
import { usePage } from "../usePage";
import type { ViewCacheState } from "../export/viewCache";
import { addTrack } from "../../montage";
import { runOp, runSourceEdit } from "./actions";
import { setDrawTool, usePlayingTime } from "../viewer/viewerState";
import type { EditorPage } from "../editorPages";
import { clearViewCache, toggleViewCache } from "./cacheControls";
import { TOOLBAR_CACHE_W, TOOLBAR_EDITS_W, TOOLBAR_H, TOOLBAR_TIMECODE_W } from "./geometry";
import type { Tool, TimelineView } from "./view";

const tx = (key: string, v0?: unknown) => translate(`editor.tl.${key}`, v0 === undefined ? {} : { v0 });

// Shown once while the application runs.
let mblurHintShown = false;

function useMblurHint(v: TimelineView): boolean {
  const want = v.tl.mblur === true && !v.tl.clips.some((c) => c.mblur);
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!want || mblurHintShown) return;
    mblurHintShown = true;
    setOn(true);
    const timer = setTimeout(() => setOn(false), 8000);
    return () => clearTimeout(timer);
  }, [want]);
  return on;
}

export interface ToolbarProps {
  v: TimelineView;
  width: number;
  setMode(m: "cut" | "fx"): void;
  setTool(t: Tool): void;
  cache: ViewCacheState;
}

/** The played time while the viewer plays, as the transport reads it; only this re-renders per frame. */
function BigTimecode({ page, tl }: { page: EditorPage; tl: Parameters<typeof compTc>[1] }) {
  // The toolbar around it is kept from drawing again, and the page's time changes in place.
  usePage(page);
  return (
    <span className="qn-tl__bigtc" data-big-tc>
      {compTc(usePlayingTime(page), tl, true)}
    </span>
  );
}

// Drawn again only when what it shows changes, not on each step of the view.
export const Toolbar = memo(
  ToolbarView,
  (a, b) =>
    a.width === b.width &&
    a.setMode === b.setMode &&
    a.setTool === b.setTool &&
    a.cache === b.cache &&
    a.v.page === b.v.page &&
    a.v.mode === b.v.mode &&
    a.v.tool === b.v.tool &&
    a.v.tl.clips === b.v.tl.clips &&
    a.v.tl.snap === b.v.tl.snap &&
    a.v.tl.mblur === b.v.tl.mblur &&
    a.v.tl.fps === b.v.tl.fps &&
    a.v.tl.dropFrame === b.v.tl.dropFrame &&
    a.v.tl.tcStart === b.v.tl.tcStart,
);

function ToolbarView({ v, width, setMode, setTool, cache }: ToolbarProps) {
  // Kept from drawing again by its parent: its texts follow the language on their own.
  useLanguage();
  const { page, tl, mode, tool } = v;
  const addBtn = useRef<HTMLButtonElement>(null);
  const moreBtn = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState<"add" | "more" | null>(null);
  const hint = useMblurHint(v);
  const toolBtn = (id: Tool, title: string, icon: string) => (
    <button type="button" className={`qn-tl__tool${tool === id ? " qn-tl__tool--on" : ""}`} data-tool={id} aria-pressed={tool === id} title={title} onClick={() => setTool(id)}>
      {icon}
    </button>
  );
  const keys = (id: string) => hotkeyLabel(id);
  return (
    <div className="qn-tl__toolbar" style={{ height: TOOLBAR_H[mode] }}>
      <div className="qn-tl__modes" role="group">
        <button type="button" data-tl-mode="cut" aria-pressed={mode === "cut"} title={tx("mode.cut_tip")} onClick={() => setMode("cut")}>
          {tx("mode.cut")}
        </button>
        <button type="button" data-tl-mode="fx" aria-pressed={mode === "fx"} title={tx("mode.fx_tip")} onClick={() => setMode("fx")}>
          {tx("mode.fx")}
        </button>
      </div>
      {mode === "cut" && (
        <>
          <div className="qn-tl__group">
            {toolBtn("select", tx("tool.select", keys("edit.select")), "↖")}
            {toolBtn("trim", tx("tool.trim", keys("edit.trimTool")), "⇤")}
            {toolBtn("blade", tx("tool.blade", keys("edit.blade")), "✂")}
          </div>
          {width >= TOOLBAR_EDITS_W && (
            <div className="qn-tl__group">
              <button type="button" className="qn-tl__btn" data-edit="insert" title={tx("insert", keys("edit.insert"))} onClick={() => runSourceEdit(page, "insert")}>
                ⤓
              </button>
              <button type="button" className="qn-tl__btn" data-edit="overwrite" title={tx("overwrite", keys("edit.overwrite"))} onClick={() => runSourceEdit(page, "overwrite")}>
                ⇩
              </button>
              <button type="button" className="qn-tl__btn" data-edit="replace" title={tx("replace", keys("edit.replace"))} onClick={() => runSourceEdit(page, "replace")}>
                ⇄
              </button>
            </div>
          )}
          <button type="button" className={`qn-tl__tool${tl.snap ? " qn-tl__tool--on" : ""}`} data-snap={tl.snap ? "on" : "off"} aria-pressed={tl.snap} title={tx("snap", keys("edit.snap"))} onClick={() => runOp(page, (x) => ({ tl: { ...x, snap: !x.snap } }))}>
            🧲
          </button>
          <button ref={addBtn} type="button" className="qn-tl__btn" data-tl-add onClick={() => setOpen("add")}>
            {tx("add")}
          </button>
        </>
      )}
      {hint && <span className="qn-tl__hint">{tx("mblur_hint")}</span>}
      <span className="qn-tl__spacer" />
      {width >= TOOLBAR_CACHE_W && (
        <button
          type="button"
          className={`qn-tl__btn${cache.busy ? " qn-tl__btn--on" : ""}`}
          data-view-cache={cache.busy ? "busy" : "idle"}
          aria-pressed={!!cache.busy}
          title={tx("cache_tip", keys("edit.cache"))}
          onClick={() => toggleViewCache(page)}
        >
          {cache.busy ? tx("cache_running", cache.busy.left) : tx("cache")}
        </button>
      )}
      <button ref={moreBtn} type="button" className="qn-tl__btn" data-tl-more title={tx("more")} onClick={() => setOpen("more")}>
        ⋯
      </button>
      {width >= TOOLBAR_TIMECODE_W && (
        <BigTimecode page={page} tl={tl} />
      )}
      {open === "add" && addBtn.current && (
        <MenuPopover anchor={addBtn.current} onClose={() => setOpen(null)}>
          <MenuItem label={tx("add_video")} onClick={() => (setOpen(null), runOp(page, (x) => addTrack(x, "video")))} marker={{ "data-add": "video" }} />
          <MenuItem label={tx("add_audio")} onClick={() => (setOpen(null), runOp(page, (x) => addTrack(x, "audio")))} marker={{ "data-add": "audio" }} />
          <MenuItem label={tx("add_text")} hint={keys("edit.text")} onClick={() => (setOpen(null), setDrawTool(page.key, "text"))} marker={{ "data-add": "text" }} />
          <MenuItem label={tx("add_shape")} hint={keys("edit.shapes")} onClick={() => (setOpen(null), setDrawTool(page.key, "rect"))} marker={{ "data-add": "shape" }} />
          <MenuItem label={tx("add_mask")} hint={keys("edit.masks")} onClick={() => (setOpen(null), setDrawTool(page.key, "maskRect"))} marker={{ "data-add": "mask" }} />
        </MenuPopover>
      )}
      {open === "more" && moreBtn.current && (
        <MenuPopover anchor={moreBtn.current} align="end" onClose={() => setOpen(null)}>
          <MenuItem label={`${tl.mblur ? "✓ " : ""}${tx("more_mblur")}`} onClick={() => (setOpen(null), runOp(page, (x) => ({ tl: { ...x, mblur: !x.mblur } })))} />
          <MenuItem label={tx(cache.busy ? "more_cache_stop" : "more_cache")} hint={keys("edit.cache")} onClick={() => (setOpen(null), toggleViewCache(page))} marker={{ "data-more": "cache" }} />
          <MenuItem label={tx("more_cache_clear")} hint={keys("edit.cacheClear")} onClick={() => (setOpen(null), clearViewCache(page))} marker={{ "data-more": "cache-clear" }} />
        </MenuPopover>
      )}
    </div>
  );
}
