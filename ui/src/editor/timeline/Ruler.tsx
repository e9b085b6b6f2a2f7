// The ruler: ticks with time codes, markers, the work-area bar; pressing
// and dragging scrubs the playhead with snapping and auto-scroll. A thin
// line along it shows the view cache chunk by chunk.
import { memo, useMemo, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { translate, useLanguage } from "../../core/texts";
import { hotkeyLabel } from "../../frame";
import { compTc } from "../../montage/timecode";
import type { ViewCacheState } from "../export/viewCache";
import { setTime } from "../editorPages";
import { dragWorkArea, patchCompMarker, scrubTimes, snapScrub } from "../../montage";
import { runOp } from "./actions";
import { cacheSegments } from "./cacheControls";
import { autoScrollStep, AUTO_SCROLL_MS, RULER_H, tickStep, type SlideLay } from "./geometry";
import type { ClipTc } from "./ClipBox";
import { Slide } from "./slide";
import { contentEnd } from "./layout";
import { labelColour } from "./labels";
import { markerMenu, rulerMenu } from "./menus";
import { timeAtX, xOfTime, type TimelineView } from "./view";

const tx = (key: string, v?: Record<string, unknown>) => translate(`editor.tl.${key}`, v ?? {});

// Like the lanes, the ticks are drawn over the band and slide as one layer.
const Ticks = memo(function Ticks({ lay, tc }: { lay: SlideLay; tc: ClipTc }) {
  const step = tickStep(lay.zoom);
  const t0 = Math.floor(lay.x0 / lay.zoom / step) * step;
  const t1 = lay.x1 / lay.zoom;
  const out = [];
  for (let t = t0, i = 0; t <= t1 && i < 400; t += step, i++) {
    out.push(
      <span key={t.toFixed(4)} className="qn-tl__tick" style={{ left: t * lay.zoom - lay.origin }}>
        <span className="qn-tl__ticklabel">{compTc(t, tc)}</span>
      </span>,
    );
  }
  return <Slide>{out}</Slide>;
});

const CHUNK_TIP = { ready: "chunk_done", none: "chunk_todo", stale: "chunk_stale" } as const;

// Chunks a few seconds long, judged again only when the cache or the clips change; drawn over the band
// and slid with the view like the ticks.
const Chunks = memo(function Chunks({ lay, all }: { lay: SlideLay; all: ReturnType<typeof cacheSegments> }) {
  useLanguage();
  const key = hotkeyLabel("edit.cache");
  const t0 = lay.x0 / lay.zoom;
  const t1 = lay.x1 / lay.zoom;
  return (
    <Slide>
      {all
        .filter((c) => c.b >= t0 && c.a <= t1)
        .map((c) => (
          <span
            key={c.index}
            className={`qn-tl__chunk qn-tl__chunk--${c.state}${c.building ? " qn-tl__chunk--building" : ""}`}
            data-chunk={c.index}
            data-chunk-state={c.building ? "building" : c.state}
            style={{ left: c.a * lay.zoom - lay.origin, width: Math.max(1, (c.b - c.a) * lay.zoom - 1) }}
            title={tx(CHUNK_TIP[c.state], { v0: key })}
          />
        ))}
    </Slide>
  );
});

function CacheLine({ v, cache }: { v: TimelineView; cache: ViewCacheState }) {
  const { id, fps, clips, durMode, durSec } = v.tl;
  const all = useMemo(() => cacheSegments(cache, { id, fps, clips, durMode, durSec }), [cache, id, fps, clips, durMode, durSec]);
  return (
    <div className="qn-tl__cacheline" data-cache-line>
      <Chunks lay={v.lay} all={all} />
    </div>
  );
}

export function Ruler({ v, cache }: { v: TimelineView; cache: ViewCacheState }) {
  const box = useRef<HTMLDivElement>(null);
  const { page, tl } = v;
  const tc = useMemo((): ClipTc => ({ fps: tl.fps, ...(tl.dropFrame ? { dropFrame: true } : {}), ...(tl.tcStart !== undefined ? { tcStart: tl.tcStart } : {}) }), [tl.fps, tl.dropFrame, tl.tcStart]);
  const scrub = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    const rect = box.current!.getBoundingClientRect();
    const targets = scrubTimes(tl, []);
    let lastX = e.clientX - rect.left;
    let scroll = v.scrollX;
    const at = (x: number) => setTime(page, snapScrub(Math.max(0, (x + scroll) / v.zoom), targets, v.zoom, tl.fps));
    at(lastX);
    const timer = setInterval(() => {
      const step = autoScrollStep(lastX, rect.width);
      if (!step) return;
      scroll = Math.max(0, scroll + step);
      v.setScroll(scroll, null);
      at(lastX);
    }, AUTO_SCROLL_MS);
    const move = (ev: PointerEvent) => ((lastX = ev.clientX - rect.left), at(lastX));
    const up = () => {
      clearInterval(timer);
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    v.holdFollow(400);
  };
  const dragRange = (e: ReactPointerEvent, part: "bar" | "a" | "b") => {
    e.stopPropagation();
    if (!tl.range || e.button !== 0) return;
    const base = tl;
    const x0 = e.clientX;
    const { a, b } = tl.range;
    const move = (ev: PointerEvent) => {
      const dt = (ev.clientX - x0) / v.zoom;
      page.session.commit(dragWorkArea(base, part, a + dt, b + dt).tl, { live: true });
    };
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      const dt = (ev.clientX - x0) / v.zoom;
      page.session.commit(dragWorkArea(base, part, a + dt, b + dt).tl);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <div
      ref={box}
      className="qn-tl__ruler"
      data-ruler
      style={{ height: RULER_H }}
      onPointerDown={scrub}
      onContextMenu={(e) => {
        e.preventDefault();
        const rect = box.current!.getBoundingClientRect();
        v.openMenu(e.clientX, e.clientY, "ruler", rulerMenu(page, timeAtX(v, e.clientX - rect.left), contentEnd(tl)));
      }}
    >
      <Ticks lay={v.lay} tc={tc} />
      <CacheLine v={v} cache={cache} />
      {tl.range && (
        <div
          className="qn-tl__range"
          data-work-area={`${tl.range.a},${tl.range.b}`}
          style={{ left: xOfTime(v, tl.range.a), width: (tl.range.b - tl.range.a) * v.zoom }}
          title={`${tx("range_tip")}\n${tx("range_tip2")}`}
          onPointerDown={(e) => dragRange(e, "bar")}
        >
          <span className="qn-tl__range-end" onPointerDown={(e) => dragRange(e, "a")} />
          <span className="qn-tl__range-end qn-tl__range-end--b" onPointerDown={(e) => dragRange(e, "b")} />
        </div>
      )}
      {tl.markers.map((m) => (
        <span
          key={m.id}
          className="qn-tl__marker"
          data-marker={m.id}
          style={{ left: xOfTime(v, m.t), color: labelColour(m.color) ?? undefined }}
          title={`${tx("marker_tip", { v0: m.name, v1: compTc(m.t, tl) })}\n${tx("marker_tip2")}`}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            v.openMenu(e.clientX, e.clientY, "marker", markerMenu(page, m.id, () => v.askName(m.name, (name) => runOp(page, (x) => patchCompMarker(x, m.id, { name })))));
          }}
        >
          ▼<span className="qn-tl__marker-name">{m.name}</span>
        </span>
      ))}
    </div>
  );
}
