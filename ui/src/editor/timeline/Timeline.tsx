// The editor's timeline panel: the mode switch, the toolbar, the cut-mode
// ruler, heads and lanes or the fx-mode layer rows, the editor's keys, the
// menus and the command search. The time view (zoom and scroll) is kept per
// composition; the mode, the head width and the rulers switch are user prefs.
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { compositionView, getUiPrefs, patchUiPrefs, saveCompositionView } from "../../core/settings/ui";
import { translate, useLanguage } from "../../core/texts";
import { hotkeyLabel, ContextMenu, ContextMenuHeading, ContextMenuItem, ContextMenuSeparator } from "../../frame";
import type { EditorPage } from "../editorPages";
import { usePage } from "../usePage";
import { clipEnd } from "../../montage";
import { animatedParams } from "../props";
import { paramDescriptor } from "../../montage/params/params";
import { CommandSearch } from "./CommandSearch";
import { FxView } from "./FxView";
import { clampZoom, fitSpan, headWidth, HEAD_W_MAX, HEAD_W_MIN, minZoom, nextSlideLay, scrollAfterZoom, SLIDE_SETTLE_MS, slideDue, slideFresh, slideLay, slideTransform, timelineLength, ZOOM_MAX, type SlideLay } from "./geometry";
import { SlideContext, SlideHub } from "./slide";
import { runTimelineAction } from "./keyActions";
import { useTimelineHost } from "../commands/useAeCommands";
import { timelineAction } from "./keys";
import { Lanes } from "./Lanes";
import { contentEnd, cutLayout } from "./layout";
import type { TlMenu, TlMenuEntry } from "./menu";
import { Ruler } from "./Ruler";
import { runOp } from "./actions";
import { useViewCacheState } from "./cacheControls";
import { clearAudioSolo, emptyAudioSolo } from "./selection";
import { Toolbar } from "./Toolbar";
import { TrackHeads } from "./TrackHeads";
import type { Tool, TimelineView } from "./view";
import { Playhead } from "./Playhead";
import "./timeline.css";
import { clipsIn } from "../../montage/idSet";

const tx = (key: string) => translate(`editor.tl.${key}`);
export type Mode = "cut" | "fx";
const SCROLL_TRIES = 12;
const SCROLL_TRY_MS = 50;

const storedMode = (): Mode => (getUiPrefs().editTlMode === "fx" ? "fx" : "cut");

function MenuView({ menu, onClose }: { menu: TlMenu; onClose: () => void }) {
  // A submenu is shown in place of the menu, with a way back.
  const [sub, setSub] = useState<{ label: string; entries: TlMenuEntry[] } | null>(null);
  const entries = sub ? sub.entries : menu.entries;
  return (
    <ContextMenu x={menu.x} y={menu.y} onClose={onClose} width={260} marker={{ "data-tl-menu": sub ? `${menu.kind}:sub` : menu.kind }}>
      {sub && <ContextMenuItem label={`‹ ${sub.label}`} marker={{ "data-tl-item": "back" }} onClick={() => setSub(null)} />}
      {sub && <ContextMenuSeparator />}
      {entries.map((e, i) =>
        e === "-" ? (
          <ContextMenuSeparator key={i} />
        ) : "head" in e ? (
          <ContextMenuHeading key={i}>{e.head}</ContextMenuHeading>
        ) : "sub" in e ? (
          <ContextMenuItem
            key={i}
            label={`${e.label} ›`}
            {...(e.hint ? { hint: e.hint } : {})}
            {...(e.disabled ? { disabled: true } : {})}
            {...(e.attr ? { marker: { "data-tl-item": e.attr } } : {})}
            onClick={() => setSub({ label: e.label, entries: e.sub })}
          />
        ) : (
          <ContextMenuItem
            key={i}
            label={
              e.swatch ? (
                <>
                  <span className="qn-tl__swatch" style={{ background: e.swatch }} />
                  {e.label}
                </>
              ) : e.checked ? (
                `✓ ${e.label}`
              ) : (
                e.label
              )
            }
            {...(e.hint ? { hint: e.hint } : {})}
            {...(e.danger ? { danger: true } : {})}
            {...(e.disabled ? { disabled: true } : {})}
            {...(e.attr ? { marker: { "data-tl-item": e.attr } } : {})}
            onClick={() => {
              onClose();
              e.run();
            }}
          />
        ),
      )}
    </ContextMenu>
  );
}

/** Follows the size of an element. */
function useSize(ref: React.RefObject<HTMLElement | null>): { w: number; h: number } {
  const [size, setSize] = useState({ w: 800, h: 300 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const take = () => setSize({ w: el.clientWidth || 800, h: el.clientHeight || 300 });
    take();
    // The test DOM has no ResizeObserver; the first measure stands there.
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(take);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return size;
}

export function Timeline({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const tl = page.session.timeline();
  const root = useRef<HTMLDivElement>(null);
  const area = useRef<HTMLDivElement>(null);
  const size = useSize(area);
  const [mode, setModeState] = useState<Mode>(storedMode);
  const [tool, setTool] = useState<Tool>("select");
  const [headW, setHeadWState] = useState(() => headWidth(getUiPrefs().editHeadW));
  const [menu, setMenu] = useState<TlMenu | null>(null);
  const [search, setSearch] = useState(false);
  const [snapLine, setSnapLine] = useState<number | null>(null);
  const stored = compositionView(tl.id);
  // Read on every scroll step; the clips change far less often.
  const end = useMemo(() => contentEnd(tl), [tl.clips, tl.adjust]);
  const laneW = Math.max(100, size.w - headW);
  const [zoom, setZoom] = useState(() => (typeof stored?.zoom === "number" ? stored.zoom : end > 0 ? fitSpan(0, end, laneW, minZoom(end, laneW)).zoom : 60));
  const [scroll, setScrollState] = useState({ x: typeof stored?.scroll === "number" ? stored.scroll : 0, y: 0 });
  const followHold = useRef(0);
  const cache = useViewCacheState(page);
  const openKeys = (compositionView(tl.id)?.open as string[] | undefined) ?? [];
  const openKey = openKeys.join(",");
  const layout = useMemo(() => {
    const open = new Set(openKey ? openKey.split(",") : []);
    const rowsOf = (track: { id: string }) =>
      tl.clips
        .filter((c) => c.trackId === track.id && open.has(c.id))
        .flatMap((c) => animatedParams(c).map((param) => ({ clip: c, param, label: paramDescriptor(c, param)?.label ?? param })));
    return cutLayout(tl, new Map(), rowsOf);
  }, [tl.tracks, tl.adjust, tl.clips, openKey]);

  // Another open editor changed the mode: follow it.
  useEffect(() => {
    const follow = () => setModeState(storedMode());
    window.addEventListener("qn-panel-prefs", follow);
    return () => window.removeEventListener("qn-panel-prefs", follow);
  }, []);
  const setMode = useCallback((m: Mode) => {
    setModeState(m);
    patchUiPrefs({ editTlMode: m });
  }, []);

  const length = timelineLength(end, zoom, laneW);
  const maxX = Math.max(0, length * zoom - laneW);
  // Composition mode's rows are its own: it tells how far they scroll.
  const [fxMaxY, setFxMaxY] = useState(0);
  const maxY = mode === "fx" ? fxMaxY : Math.max(0, layout.height - (size.h - 66));
  const setScroll = useCallback(
    (x: number | null, y: number | null) => setScrollState((s) => ({ x: x === null ? s.x : Math.min(maxX, Math.max(0, x)), y: y === null ? s.y : Math.min(maxY, Math.max(0, y)) })),
    [maxX, maxY],
  );
  // A wheel's zoom scales the drawn layer until the view settles; any other is laid out at once.
  const wheelZoom = useRef(false);
  const zoomAbout = useCallback(
    (z: number, anchorTime: number, anchorX: number, wheel?: boolean) => {
      const next = clampZoom(z, end, laneW);
      wheelZoom.current = !!wheel;
      setZoom(next);
      setScrollState((s) => ({ ...s, x: scrollAfterZoom(anchorTime, anchorX, next) }));
    },
    [end, laneW],
  );

  // Wheel steps: the first of a frame is drawn at once, in the event; those that follow it before the
  // next frame are gathered and drawn once, as that frame begins. Each step starts from the view the
  // last one asked for, drawn or not.
  const asked = useRef({ zoom, x: scroll.x, y: scroll.y });
  const gate = useRef<{ drawn: boolean; frame: number; next: { zoom: number; x: number; y: number } | null }>({ drawn: false, frame: 0, next: null });
  if (!gate.current.next) asked.current = { zoom, x: scroll.x, y: scroll.y };
  const bounds = useRef({ end, laneW, maxY });
  bounds.current = { end, laneW, maxY };
  const wheelView = useCallback((next: { zoom: number; x: number; y: number }) => {
    const g = gate.current;
    asked.current = next;
    const draw = (view: { zoom: number; x: number; y: number }) => {
      g.drawn = true;
      flushSync(() => {
        setZoom(view.zoom);
        setScrollState({ x: view.x, y: view.y });
      });
      if (!g.frame)
        g.frame = requestAnimationFrame(() => {
          g.frame = 0;
          g.drawn = false;
          const later = g.next;
          g.next = null;
          if (later) draw(later);
        });
    };
    if (g.drawn) g.next = next;
    else draw(next);
  }, []);
  useEffect(() => () => cancelAnimationFrame(gate.current.frame), []);
  const wheelScroll = useCallback(
    (dx: number, dy: number) => {
      const a = asked.current;
      const b = bounds.current;
      const maxX = Math.max(0, timelineLength(b.end, a.zoom, b.laneW) * a.zoom - b.laneW);
      wheelView({ zoom: a.zoom, x: Math.min(maxX, Math.max(0, a.x + dx)), y: Math.min(b.maxY, Math.max(0, a.y + dy)) });
    },
    [wheelView],
  );
  const wheelZoomAt = useCallback(
    (factor: number, anchorX: number) => {
      const a = asked.current;
      const b = bounds.current;
      const next = clampZoom(a.zoom * factor, b.end, b.laneW);
      wheelZoom.current = true;
      wheelView({ zoom: next, x: scrollAfterZoom(Math.max(0, (anchorX + a.x) / a.zoom), anchorX, next), y: a.y });
    },
    [wheelView],
  );

  // The band the layers are drawn for; the view is shown from it by a transform.
  const viewKey = `${zoom}|${scroll.x}|${size.w}`;
  const [due, setDue] = useState<{ key: string; what: "band" | "zoom" | "settle" } | null>(null);
  const [laid, setLaid] = useState<SlideLay>(() => slideLay(zoom, scroll.x, size.w));
  const asks = due?.key === viewKey ? due.what : null;
  const lay = nextSlideLay(laid, zoom, scroll.x, size.w, asks === "settle" || (laid.zoom !== zoom && !wheelZoom.current), asks === "settle" ? null : asks);
  if (lay !== laid) setLaid(lay);
  // Once the view stands still its band is laid out for it, in a render that a new step may interrupt;
  // near the band's edge or the scale's limit, once the step's frame is out, so that a later step seldom has to.
  const fresh = slideFresh(lay, zoom, scroll.x, size.w);
  const soon = fresh ? null : slideDue(lay, zoom, scroll.x, size.w);
  useEffect(() => {
    if (fresh) return;
    let timer = 0;
    let frame = 0;
    const ask = (what: "band" | "zoom" | "settle") => startTransition(() => setDue({ key: viewKey, what }));
    if (soon) frame = requestAnimationFrame(() => (timer = window.setTimeout(() => ask(soon), 0)));
    else timer = window.setTimeout(() => ask("settle"), SLIDE_SETTLE_MS);
    return () => (cancelAnimationFrame(frame), clearTimeout(timer));
  }, [viewKey, fresh, soon]);
  const [hub] = useState(() => new SlideHub());
  const shift = slideTransform(lay, zoom, scroll.x);
  useLayoutEffect(() => hub.set(shift));

  // The remembered vertical scroll comes back once the rows are laid out; without one cut mode centres the splitter.
  useEffect(() => {
    const key = mode === "fx" ? "scrollYae" : "scrollY";
    const want = compositionView(tl.id)?.[key];
    let tries = 0;
    const split = layout.rows.find((r) => r.kind === "splitter");
    const target = typeof want === "number" ? want : mode === "fx" ? 0 : Math.max(0, (split?.top ?? 0) - (size.h - 66) / 2);
    const timer = setInterval(() => {
      tries += 1;
      setScrollState((s) => ({ ...s, y: Math.max(0, Math.min(target, bounds.current.maxY)) }));
      if (tries >= SCROLL_TRIES || (root.current && root.current.clientHeight > 0)) clearInterval(timer);
    }, SCROLL_TRY_MS);
    return () => clearInterval(timer);
  }, [tl.id, mode]);

  // The view is remembered per composition a moment after it settles.
  useEffect(() => {
    const timer = setTimeout(() => saveCompositionView(tl.id, { zoom, scroll: scroll.x, [mode === "fx" ? "scrollYae" : "scrollY"]: scroll.y }), 400);
    return () => clearTimeout(timer);
  }, [tl.id, zoom, scroll.x, scroll.y, mode]);

  const setHeadW = useCallback((w: number) => {
    const next = Math.min(HEAD_W_MAX, Math.max(HEAD_W_MIN, Math.round(w)));
    setHeadWState(next);
    patchUiPrefs({ editHeadW: next });
  }, []);

  const openMenu = useCallback((x: number, y: number, kind: string, entries: TlMenuEntry[]) => void (entries.length && setMenu({ x, y, kind, entries })), []);
  const v: TimelineView = {
    page,
    tl,
    zoom,
    scrollX: scroll.x,
    lay,
    scrollY: scroll.y,
    width: laneW,
    height: Math.max(50, size.h - 66),
    tool,
    mode,
    headW,
    setScroll,
    zoomAbout,
    wheelScroll,
    wheelZoom: wheelZoomAt,
    setMaxScrollY: setFxMaxY,
    setHeadW,
    openMenu,
    askName: (initial: string, commit: (name: string) => void) => setAsking({ initial, commit }),
    snapLine,
    setSnapLine,
    holdFollow: (ms: number) => (followHold.current = Date.now() + ms),
  };

  const fit = (ids: readonly string[] | null) => {
    const clips = ids?.length ? clipsIn(tl.clips, ids) : tl.clips;
    if (!clips.length) return;
    const a = Math.min(...clips.map((c) => c.at));
    const b = Math.max(...clips.map(clipEnd));
    const f = fitSpan(a, b, laneW, minZoom(end, laneW));
    wheelZoom.current = false;
    setZoom(f.zoom);
    const rows = clips.map((c) => layout.lanes.get(c.trackId!)).filter((r) => !!r);
    const mid = rows.length ? (Math.min(...rows.map((r) => r!.top)) + Math.max(...rows.map((r) => r!.top + r!.height))) / 2 : scroll.y;
    setScrollState({ x: f.scroll, y: Math.max(0, mid - v.height / 2) });
  };
  const zoomKey = (factor: number) => {
    const px = page.time * zoom - scroll.x;
    const anchorX = px >= 0 && px <= laneW ? px : laneW / 2;
    zoomAbout(Math.min(ZOOM_MAX, zoom * factor), (anchorX + scroll.x) / zoom, anchorX);
  };

  // The editor's keys while the timeline shows.
  const live = useRef({ mode, tool, fit, zoomKey, setMode, setTool, openSearch: () => setSearch(true) });
  live.current = { mode, tool, fit, zoomKey, setMode, setTool, openSearch: () => setSearch(true) };
  useTimelineHost(page.key, live);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || (e.target instanceof Element && e.target.closest("[role=dialog], [data-context-menu], [data-cmd-search]"))) return;
      // A page kept mounted out of sight takes no keys.
      if (!root.current?.isConnected || root.current.closest("[hidden], [inert]")) return;
      const focused = !!root.current?.contains(document.activeElement);
      const action = timelineAction(e, { mode: live.current.mode, focused });
      if (!action) return;
      if (runTimelineAction(page, action, e, live.current)) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [page]);

  const [asking, setAsking] = useState<{ initial: string; commit: (name: string) => void } | null>(null);
  const audioSoloEmpty = useMemo(() => emptyAudioSolo(tl), [tl.tracks, tl.clips]);
  return (
    <div ref={root} className="qn-tl" data-timeline data-mode={mode} data-zoom={zoom.toFixed(3)} data-scroll-x={Math.round(scroll.x)} data-scroll-y={Math.round(scroll.y)} tabIndex={0}>
      <Toolbar v={v} width={size.w} setMode={setMode} setTool={setTool} cache={cache} />
      {audioSoloEmpty && (
        <div className="qn-tl__banner" data-solo-banner>
          {tx("solo_banner")}
          <button type="button" className="qn-tl__btn" data-solo-clear onClick={() => runOp(page, clearAudioSolo)}>
            {tx("solo_clear")}
          </button>
        </div>
      )}
      <SlideContext.Provider value={hub}>
        <div ref={area} className="qn-tl__area">
          {mode === "cut" ? (
            <div className="qn-tl__cut">
              <div className="qn-tl__heads" style={{ width: headW }}>
                <div className="qn-tl__corner">
                  <button type="button" className="qn-tl__btn" data-marker-here onClick={() => runTimelineAction(page, "edit.marker", null, live.current)}>
                    {`${tx("marker_here")} · ${hotkeyLabel("edit.marker")}`}
                  </button>
                </div>
                <div className="qn-tl__heads-clip">
                  <TrackHeads v={v} layout={layout} />
                </div>
                <div
                  className="qn-tl__headsplit"
                  title={tx("split_head")}
                  onPointerDown={(e) => {
                    const x0 = e.clientX;
                    const w0 = headW;
                    const move = (ev: PointerEvent) => setHeadW(w0 + ev.clientX - x0);
                    const up = () => (window.removeEventListener("pointermove", move), window.removeEventListener("pointerup", up));
                    window.addEventListener("pointermove", move);
                    window.addEventListener("pointerup", up);
                  }}
                />
              </div>
              <div className="qn-tl__right">
                <Ruler v={v} cache={cache} />
                <Lanes v={v} layout={layout} />
                <Playhead page={page} className="qn-tl__ruler-playhead" x={(t) => t * zoom - scroll.x} mark />
              </div>
            </div>
          ) : (
            <FxView v={v} />
          )}
        </div>
      </SlideContext.Provider>
      {asking && <NameAsk ask={asking} onDone={() => setAsking(null)} />}
      {menu && <MenuView menu={menu} onClose={() => setMenu(null)} />}
      {search && <CommandSearch page={page} onClose={() => (setSearch(false), root.current?.focus())} />}
    </div>
  );
}

/** A name asked for in place (markers and layer marks): Enter takes it, Escape or leaving the field drops it. */
function NameAsk({ ask, onDone }: { ask: { initial: string; commit: (name: string) => void }; onDone: () => void }) {
  const [name, setName] = useState(ask.initial);
  return (
    <div className="qn-tl__mrename" role="dialog">
      <input
        autoFocus
        data-name-ask
        value={name}
        onChange={(e) => setName(e.target.value)}
        onBlur={onDone}
        onKeyDown={(e) => {
          if (e.key === "Enter") (ask.commit(name), onDone());
          if (e.key === "Escape") onDone();
        }}
      />
    </div>
  );
}
