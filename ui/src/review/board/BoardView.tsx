// The works board ("Мини-холст"): every work of a still session on one
// zoomable board. Tiles are moved and picked, frames shown whole or in
// parts, parts moved inside their frame; the active work carries the
// drawing layer, the others their drawings dimmed.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { useBoxSize } from "../../core/widgets/useBoxSize";
import { wheelZoomStrength } from "../../core/wheel";
import { t, translate } from "../../core/texts";
import { setFrameMode } from "../model/ops";
import type { ReviewSession, ReviewVersion } from "../model/session";
import { pictureUrl, useResolved } from "../session/media";
import { isBackground, isFramed, frameGroups } from "./groups";
import { boardTiles, BOARD_ZOOM, fitView, isClick, moveItem, moveTile, resetGrid, tileBounds, zoomBoard, type BoardView as View, type Sizes, type Tile } from "./tiles";

export interface BoardBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A press handed on to the drawing layer of the work it picked. */
export interface HandedPress {
  clientX: number;
  clientY: number;
  pointerId: number;
}

export interface BoardViewProps {
  session: ReviewSession;
  patch(fn: (s: ReviewSession) => ReviewSession): void;
  activeId: string | null;
  /** The whole board is selected: every work's drawings at full strength. */
  whole: boolean;
  /** A drawing tool is chosen: a press on another picture picks it and draws at once. */
  drawing: boolean;
  readOnly: boolean;
  onPick(versionId: string, press?: HandedPress): void;
  onOpen(versionId: string): void;
  onWhole(): void;
  onClose(): void;
  /** The drawing layer of the active work over its box (in board pixels on the screen). */
  drawLayer(version: ReviewVersion, box: { width: number; height: number }): ReactNode;
  /** The drawings of another work on its tile; `dim` below the active frame. */
  drawings(version: ReviewVersion, box: { width: number; height: number }, dim: boolean): ReactNode;
  /** The looks over a work's picture on the board. */
  looks?(version: ReviewVersion, picture: React.RefObject<HTMLImageElement | null>, box: { width: number; height: number }, whole: ReviewVersion | null): ReactNode;
  /** While a recording plays back, the board shows the view it recorded and cannot be moved by hand. */
  follow?: (() => View | null) | null;
  onView?(v: View, area: { w: number; h: number }): void;
}

function useMeasured(versions: readonly ReviewVersion[]): Sizes {
  const [sizes, setSizes] = useState<Record<string, { w: number; h: number }>>({});
  const asked = useRef(new Set<string>());
  useEffect(() => {
    for (const v of versions) {
      if ((v.w > 0 && v.h > 0) || !v.src || asked.current.has(v.id)) continue;
      asked.current.add(v.id);
      void pictureUrl(v.src).then((url) => {
        const img = new Image();
        img.onload = () => setSizes((s) => ({ ...s, [v.id]: { w: img.naturalWidth, h: img.naturalHeight } }));
        img.src = url;
      }, () => undefined);
    }
  }, [versions]);
  return sizes;
}

function Picture({ v, looks, box, whole }: { v: ReviewVersion; looks: BoardViewProps["looks"]; box: { width: number; height: number }; whole: ReviewVersion | null }) {
  const url = useResolved(v.src, pictureUrl);
  const ref = useRef<HTMLImageElement>(null);
  return (
    <>
      {url && <img ref={ref} className="qn-wb__img" src={url} alt="" draggable={false} />}
      {url && looks?.(v, ref, box, whole)}
    </>
  );
}

type Press = { kind: "tile" | "item" | "pan"; key: string | null; versionId: string | null; x: number; y: number; moved: boolean; view: View };

export function BoardView(p: BoardViewProps) {
  const area = useRef<HTMLDivElement>(null);
  const size = useBoxSize(area);
  const sizes = useMeasured(p.session.versions);
  const tiles = boardTiles(p.session, sizes);
  const [view, setView] = useState<View | null>(null);
  const [drag, setDrag] = useState<{ key: string; dx: number; dy: number; item: string | null } | null>(null);
  const press = useRef<Press | null>(null);
  const following = !!p.follow;

  useEffect(() => {
    if (!view && size.w > 0) setView(fitView(tileBounds(tiles), size));
  }, [size, view, tiles]);
  useEffect(() => {
    if (view && size.w > 0) p.onView?.(view, size);
  }, [view, size]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (!p.follow) return;
    let raf = 0;
    const step = () => {
      const v = p.follow?.();
      if (v) setView(v);
      raf = requestAnimationFrame(step);
    };
    raf = requestAnimationFrame(step);
    return () => cancelAnimationFrame(raf);
  }, [p.follow]);

  const v = view ?? { z: 0.2, x: 0, y: 0 };
  const local = (e: { clientX: number; clientY: number }) => {
    const r = area.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const onWheel = (e: React.WheelEvent) => {
    if (following) return;
    const at = local(e);
    if (Math.abs(e.deltaX) > Math.abs(e.deltaY) || e.shiftKey) return setView({ ...v, x: v.x - (e.deltaX || e.deltaY), y: v.y });
    if (e.deltaY === 0) return;
    const n = wheelZoomStrength(e);
    setView(zoomBoard(v, BOARD_ZOOM.step ** (e.deltaY < 0 ? n : -n), at));
  };
  const start = (e: ReactPointerEvent, kind: Press["kind"], tile: Tile | null, versionId: string | null) => {
    if (e.button === 1 || (kind === "pan" && e.button === 0)) {
      if (following) return;
      e.preventDefault();
      press.current = { kind: "pan", key: null, versionId: null, x: e.clientX, y: e.clientY, moved: false, view: v };
      area.current?.setPointerCapture(e.pointerId);
      return;
    }
    if (e.button !== 0 || !tile) return;
    e.stopPropagation();
    const target = versionId ?? tile.ver.id;
    if (p.drawing && target !== p.activeId) {
      p.onPick(target, { clientX: e.clientX, clientY: e.clientY, pointerId: e.pointerId });
      return;
    }
    if (p.drawing) return;
    press.current = { kind, key: tile.key, versionId: target, x: e.clientX, y: e.clientY, moved: false, view: v };
    area.current?.setPointerCapture(e.pointerId);
  };
  const move = (e: ReactPointerEvent) => {
    const pr = press.current;
    if (!pr) return;
    const dx = e.clientX - pr.x;
    const dy = e.clientY - pr.y;
    if (!pr.moved && isClick(dx, dy)) return;
    pr.moved = true;
    if (pr.kind === "pan") return setView({ ...pr.view, x: pr.view.x + dx, y: pr.view.y + dy });
    if (p.readOnly && pr.kind === "item") return;
    setDrag({ key: pr.key!, dx: dx / v.z, dy: dy / v.z, item: pr.kind === "item" ? pr.versionId : null });
  };
  const end = () => {
    const pr = press.current;
    press.current = null;
    const d = drag;
    setDrag(null);
    if (!pr) return;
    if (!pr.moved) {
      if (pr.kind === "pan") p.onWhole();
      else if (pr.versionId) p.onPick(pr.versionId);
      return;
    }
    if (!d) return;
    const tile = tiles.find((x) => x.key === d.key);
    if (d.item && tile) p.patch((s) => moveItem(s, tile, d.item!, d.dx, d.dy));
    else if (!d.item) p.patch((s) => moveTile(s, boardTiles(s, sizes), d.key, d.dx, d.dy));
  };
  const dbl = (tile: Tile, itemId: string | null) => {
    if (itemId) return p.onOpen(itemId);
    const g = tile.group;
    if (g?.groupId && g.mode === "full" && g.items.some((x) => !isBackground(x))) return p.patch((s) => setFrameMode(s, g.groupId!, "items"));
    p.onOpen(tile.ver.id);
  };

  const framed = isFramed(p.session);
  const groups = framed ? frameGroups(p.session).filter((g) => g.groupId && g.full && g.items.some((x) => !isBackground(x))) : [];
  const activeGroup = frameGroups(p.session).find((g) => g.full?.id === p.activeId || g.items.some((x) => x.id === p.activeId)) ?? null;
  const screen = (tile: Tile) => {
    const moving = drag && !drag.item && drag.key === tile.key;
    return { left: (tile.x + (moving ? drag.dx : 0)) * v.z + v.x, top: (tile.y + (moving ? drag.dy : 0)) * v.z + v.y, width: tile.w * v.z, height: tile.h * v.z };
  };
  return (
    <div className="qn-wb" data-fb-board="">
      <div className="qn-wb__head">
        <button type="button" className="qn-rv__btn" data-wb-single="" onClick={p.onClose}>
          {t("works.single")}
        </button>
        <span className="qn-wb__hint">{t(framed ? "works.board_hint_frames" : "works.board_hint")}</span>
        {groups.map((g) => {
          const parts = g.items.filter((x) => !isBackground(x)).length;
          return (
            <span key={g.key} className="qn-rv__chips">
              <button type="button" className={g.mode === "full" ? "qn-rv__chip qn-rv__chip--on" : "qn-rv__chip"} onClick={() => p.patch((s) => setFrameMode(s, g.groupId!, "full"))}>
                {t("works.mode_full")}
              </button>
              <button type="button" className={g.mode === "items" ? "qn-rv__chip qn-rv__chip--on" : "qn-rv__chip"} onClick={() => p.patch((s) => setFrameMode(s, g.groupId!, "items"))}>
                {translate("works.mode_items", { v0: parts })}
              </button>
            </span>
          );
        })}
        <span className="qn-rv__spacer" />
        <span className="qn-wb__zoom" data-wb-zoom={v.z.toFixed(4)}>{Math.round(v.z * 100)} %</span>
        <button type="button" className="qn-rv__btn" title={t("works.fit_tip")} onClick={() => !following && setView(fitView(tileBounds(tiles), size))}>
          {t("works.fit")}
        </button>
        {!p.readOnly && (
          <button
            type="button"
            className="qn-rv__btn"
            title={t("works.grid_tip")}
            onClick={() => {
              p.patch(resetGrid);
              setView(null);
            }}
          >
            {t("works.grid")}
          </button>
        )}
      </div>
      <div ref={area} className="qn-wb__area" onWheel={onWheel} onPointerDown={(e) => start(e, "pan", null, null)} onPointerMove={move} onPointerUp={end} onPointerCancel={() => ((press.current = null), setDrag(null))}>
        {tiles.map((tile) => {
          const box = screen(tile);
          const active = tile.ver.id === p.activeId;
          const inActiveFrame = p.whole || (activeGroup !== null && tile.group?.key === activeGroup.key);
          const hot = tile.composed ? tile.hot : [];
          return (
            <div
              key={tile.key}
              className={`qn-wb__tile${active ? " qn-wb__tile--on" : ""}`}
              style={box}
              data-wb-tile={tile.key}
              onPointerDown={(e) => start(e, "tile", tile, null)}
              onDoubleClick={() => dbl(tile, null)}
            >
              {tile.group?.groupId && <div className="qn-wb__label" onPointerDown={(e) => start(e, "tile", tile, null)}>{tile.ver.name}</div>}
              {!tile.composed && <Picture v={tile.ver} looks={p.looks} box={box} whole={null} />}
              {hot.map((item) => {
                const b = p.session.board!.hot[item.id]!;
                const moving = drag?.item === item.id ? drag : null;
                const ib = {
                  left: (b[0] + (moving ? moving.dx / tile.w : 0)) * box.width,
                  top: (b[1] + (moving ? moving.dy / tile.h : 0)) * box.height,
                  width: b[2] * box.width,
                  height: b[3] * box.height,
                };
                const itemActive = item.id === p.activeId;
                return (
                  <div
                    key={item.id}
                    className={`qn-wb__item${itemActive ? " qn-wb__item--on" : ""}`}
                    style={ib}
                    data-wb-item={item.id}
                    onPointerDown={(e) => (isBackground(item) ? start(e, "tile", tile, tile.ver.id) : start(e, "item", tile, item.id))}
                    onDoubleClick={(e) => (e.stopPropagation(), dbl(tile, isBackground(item) ? null : item.id))}
                  >
                    <Picture v={item} looks={p.looks} box={ib} whole={tile.ver} />
                    {itemActive ? p.drawLayer(item, ib) : p.drawings(item, ib, !inActiveFrame)}
                  </div>
                );
              })}
              {active ? p.drawLayer(tile.ver, box) : p.drawings(tile.ver, box, !inActiveFrame)}
            </div>
          );
        })}
      </div>
    </div>
  );
}
