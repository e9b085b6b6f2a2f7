// The stage: the active version's frame fitted and then zoomed and panned,
// its picture with the looks of the notes at the shown time, the partner of
// a comparison, the drawings and the guides. It marks the shown time.
import { useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useBoxSize } from "../../core/widgets/useBoxSize";
import { t } from "../../core/texts";
import { addGuide, moveGuide, removeGuide, shapesAt, type ShownShape } from "../model/ops";
import type { Point, ReviewSession, ReviewShape, ReviewVersion } from "../model/session";
import { CompareOverlay } from "./Compare";
import type { Pen, Tool } from "./drawing";
import { DrawLayer } from "./DrawLayer";
import { Guides } from "./Guides";
import { activeLooks } from "./looks";
import { LookLayer } from "./LookLayer";
import { usePlayStateOf, type Player } from "./player";
import { StagePicture, type PictureMeta } from "./StagePicture";
import { FIT_VIEW, frameBox, frameSize, wheelView, type StageView } from "./stageView";

export interface StageProps {
  session: ReviewSession;
  version: ReviewVersion | null;
  player: Player | null;
  settings: unknown;
  tool: Tool;
  pen: Pen;
  readOnly: boolean;
  marksHidden: boolean;
  fxHidden: boolean;
  guides: { rulers: boolean; safe: boolean; thirds: boolean; grid: boolean };
  portrait: boolean;
  selectedNoteId: string | null;
  hoverNoteId: string | null;
  picked: string | null;
  blendPreview: { shapeId: string; blend: string } | null;
  compare: { partner: ReviewVersion; line: number } | null;
  recording?: { paused: boolean } | null;
  patch(fn: (s: ReviewSession) => ReviewSession): void;
  onCompareLine(x: number): void;
  onDraw(raw: Record<string, unknown>): void;
  onPick(shape: ReviewShape | null, noteId: string | null): void;
  onMoveShape(id: string, pts: Point[]): void;
  onShapeMenu(id: string, noteId: string | null, x: number, y: number): void;
  onClearSelection(): void;
  onMeta(m: PictureMeta): void;
}

/** Drawings are made at the scale of a 1920-pixel-long frame shown at this size. */
export const drawScale = (box: { width: number; height: number }): number => Math.max(box.width, box.height) / 1920;

/** The drawings shown, as the same list while they stay the same: the drawing layer then skips the frame. */
function useSameList(next: ShownShape[]): ShownShape[] {
  const last = useRef(next);
  const prev = last.current;
  const same = prev.length === next.length && prev.every((x, i) => x.shape === next[i]!.shape && x.alpha === next[i]!.alpha && x.noteN === next[i]!.noteN);
  if (!same) last.current = next;
  return last.current;
}

export function Stage(p: StageProps) {
  const ref = useRef<HTMLDivElement>(null);
  const size = useBoxSize(ref);
  const [view, setView] = useState<StageView>(FIT_VIEW);
  const picture = useRef<HTMLVideoElement | HTMLImageElement | null>(null);
  const time = usePlayStateOf(p.player, (s) => s.t);
  const playing = usePlayStateOf(p.player, (s) => s.playing);
  const v = p.version;
  useLayoutEffect(() => setView(FIT_VIEW), [v?.id]);
  const frame = frameSize(v);
  const maxW = p.portrait ? Math.min(size.w, window.innerHeight * 0.58) : size.w;
  const stage = { w: maxW, h: size.h };
  const box = frameBox(stage, frame, p.guides.rulers, view);
  const offsetX = (size.w - maxW) / 2;
  const shown = useSameList(v ? shapesAt(p.session, time, { selectedNoteId: p.selectedNoteId }) : []);
  const looks = activeLooks(v, time, p.selectedNoteId, p.fxHidden);

  const pan = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 1) return;
    e.preventDefault();
    const from = { x: e.clientX, y: e.clientY, v: view };
    const move = (m: PointerEvent) => setView({ ...from.v, x: from.v.x + m.clientX - from.x, y: from.v.y + m.clientY - from.y });
    const up = () => (window.removeEventListener("pointermove", move), window.removeEventListener("pointerup", up));
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const wheel = (e: React.WheelEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const cx = offsetX + (p.guides.rulers ? 20 : 0) + (maxW - (p.guides.rulers ? 20 : 0)) / 2;
    const cy = (p.guides.rulers ? 20 : 0) + (size.h - (p.guides.rulers ? 20 : 0)) / 2;
    setView((old) => wheelView(old, e.nativeEvent, { x: e.clientX - r.left - cx, y: e.clientY - r.top - cy }));
  };
  const k = box.k;
  return (
    <div
      ref={ref}
      className="qn-rv__stage"
      data-fb-stage={v?.id ?? ""}
      data-fb-time={time.toFixed(3)}
      data-rv-zoom={view.z.toFixed(4)}
      onWheel={wheel}
      onPointerDown={pan}
      onContextMenu={(e) => {
        e.preventDefault();
        setView(FIT_VIEW);
      }}
    >
      <div className="qn-rv__stage-in" style={{ left: offsetX, width: maxW }}>
        {v && size.w > 0 && (
          <div className="qn-rv__frame" style={{ left: box.left, top: box.top, width: box.width, height: box.height }} onPointerDown={(e) => e.button === 0 && p.tool === "cursor" && e.target === e.currentTarget && p.onClearSelection()}>
            <StagePicture src={v.src} kind={v.kind} player={v.kind === "video" ? p.player : null} elRef={picture} onMeta={p.onMeta} className="qn-rv__pic" />
            <LookLayer picture={picture} kind={v.kind} W={frame.w} H={frame.h} boxW={box.width} boxH={box.height} groupId={`rev-${v.id}`} effects={looks} time={time} playing={playing} settings={p.settings} srcKey={`${v.id}:${v.src}`} />
            {p.compare && p.player && <CompareOverlay partner={p.compare.partner} player={p.player} line={p.compare.line} onLine={p.onCompareLine} />}
            <DrawLayer
              width={box.width}
              height={box.height}
              scale={drawScale(box)}
              shown={shown}
              tool={p.tool}
              pen={p.pen}
              readOnly={p.readOnly}
              hidden={p.marksHidden}
              hoverNoteId={p.hoverNoteId}
              picked={p.picked}
              blendPreview={p.blendPreview}
              onDraw={p.onDraw}
              onPick={p.onPick}
              onMove={p.onMoveShape}
              onMenu={p.onShapeMenu}
              onEmptyPress={p.onClearSelection}
            />
          </div>
        )}
        {v && size.w > 0 && (
          <Guides
            stage={stage}
            box={box}
            frame={frame}
            rulers={p.guides.rulers}
            safe={p.guides.safe}
            thirds={p.guides.thirds}
            grid={p.guides.grid}
            guides={v.guides}
            readOnly={p.readOnly}
            onAdd={(axis, at) => p.patch((s) => addGuide(s, v.id, axis, at))}
            onMove={(id, at) => p.patch((s) => moveGuide(s, v.id, id, at))}
            onRemove={(id) => p.patch((s) => removeGuide(s, v.id, id))}
          />
        )}
      </div>
      {p.recording && <span className={p.recording.paused ? "qn-rv__rec qn-rv__rec--paused" : "qn-rv__rec"} title={p.recording.paused ? t("review.rec_paused") : undefined} />}
      {k > 0 && view.z !== 1 && <span className="qn-rv__zoom-badge">{Math.round(view.z * 100)} %</span>}
    </div>
  );
}
