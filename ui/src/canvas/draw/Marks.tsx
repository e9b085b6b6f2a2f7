// The editing marks drawn over the items, in the item layer: outlines of
// the selected and the hovered item, handles, the box around several
// items, path nodes, gradient points, frame titles, the marquee, snapping
// lines and gaps, and previews of what is being drawn. Their sizes are in
// screen pixels (the layer's --cv-px is one screen pixel in board units).
import { type CSSProperties, type ReactNode } from "react";
import { readNodes } from "../geometry/nodes";
import { pathData } from "../geometry/pathData";
import { displayName, effectiveFill, effectiveStroke, itemBox, num, paintOn, sortedStops, text } from "../model/readers";
import { ancestors, unionBoxes } from "../model/tree";
import type { Box, CanvasItem, Gradient } from "../model/types";
import { cvText } from "../texts";
import type { EditorUi } from "../board/editorState";
import { HANDLES, HANDLE_AT, radiusHandleInset, type Handle } from "../board/handles";
import type { SnapMark } from "../board/snap";
import { isViewTool } from "../board/tools";
import { maskColor, masksOf } from "../masks/records";
import { rgba, solidColour } from "./paint";
import { NameField } from "./NameField";

const CURSOR: Record<Handle, string> = { nw: "nwse-resize", se: "nwse-resize", ne: "nesw-resize", sw: "nesw-resize", n: "ns-resize", s: "ns-resize", e: "ew-resize", w: "ew-resize" };

/** The turns of the frames an item sits in, outermost first, as a CSS transform in board units. */
export function frameTurns(item: CanvasItem, items: readonly CanvasItem[], index: Map<string, CanvasItem>): string {
  const parts: string[] = [];
  for (const a of ancestors(item, items, index).reverse()) {
    const rot = num(a.rot, 0);
    if (a.type !== "frame" || !rot) continue;
    const b = itemBox(a);
    const cx = b.x + b.w / 2;
    const cy = b.y + b.h / 2;
    parts.push(`translate(${cx}px, ${cy}px) rotate(${rot}deg) translate(${-cx}px, ${-cy}px)`);
  }
  return parts.join(" ");
}

function InFrames({ item, items, index, children }: { item: CanvasItem; items: readonly CanvasItem[]; index: Map<string, CanvasItem>; children: ReactNode }) {
  const t = frameTurns(item, items, index);
  return t ? <div className="cv-marks__turn" style={{ transform: t }}>{children}</div> : <>{children}</>;
}

/** A box in board units turned about its centre. */
const boxStyle = (b: Box, rot = 0): CSSProperties => ({ left: b.x, top: b.y, width: b.w, height: b.h, transform: rot ? `rotate(${rot}deg)` : undefined });

const HAS_EIGHT = new Set(["rect", "ellipse", "line", "arrow", "polygon", "star", "path", "frame", "text", "img", "paint"]);
const ONE_HANDLE = new Set(["sticker", "video", "localvideo", "board", "audio", "doc", "gen"]);
const TURNS = new Set(["rect", "ellipse", "line", "arrow", "polygon", "star", "path", "frame", "text", "paint"]);

function SingleHandles({ item, k, editable }: { item: CanvasItem; k: number; editable: boolean }) {
  if (!editable || item.markup === true) return null;
  const out: ReactNode[] = [];
  if (item.mask === true || ONE_HANDLE.has(item.type)) {
    out.push(
      <div key="one" className="cv-handle cv-handle--one" data-item={item.id} data-handle="1" style={{ left: "100%", top: "100%", cursor: item.type === "audio" || item.type === "doc" ? "ew-resize" : "nwse-resize" }}>
        <i />
      </div>,
    );
    return <>{out}</>;
  }
  if (!HAS_EIGHT.has(item.type)) return null;
  for (const h of HANDLES) {
    const [fx, fy] = HANDLE_AT[h];
    out.push(
      <div key={h} className="cv-handle" data-item={item.id} data-handle={h} style={{ left: `${fx * 100}%`, top: `${fy * 100}%`, cursor: CURSOR[h] }}>
        <i />
      </div>,
    );
  }
  if (TURNS.has(item.type)) {
    out.push(<div key="stem" className="cv-stem" />);
    out.push(
      <div key="rot" className="cv-handle cv-handle--rot" data-item={item.id} data-rotate="1" title={cvText("rotate_tip")}>
        <i />
      </div>,
    );
  }
  const inset = radiusHandleInset(item, k);
  if (inset !== null) {
    for (const c of ["nw", "ne", "se", "sw"] as const) {
      const [fx, fy] = HANDLE_AT[c];
      out.push(
        <div
          key={`r${c}`}
          className="cv-radius"
          data-item={item.id}
          data-radius={c}
          style={{ left: fx ? `calc(100% - ${inset}px)` : inset, top: fy ? `calc(100% - ${inset}px)` : inset }}
        />,
      );
    }
  }
  return <>{out}</>;
}

function gradientOf(item: CanvasItem): Gradient | null {
  const fill = effectiveFill(item) as { type?: string; gradient?: Gradient; on?: boolean };
  return fill.type === "gradient" && fill.gradient && fill.on !== false ? fill.gradient : null;
}

function GradientPoints({ item }: { item: CanvasItem }) {
  const g = gradientOf(item);
  if (!g) return null;
  const at = (x: number, y: number): CSSProperties => ({ left: `${x * 100}%`, top: `${y * 100}%` });
  const stops = sortedStops(g);
  return (
    <>
      <svg className="cv-gradline" width="100%" height="100%" preserveAspectRatio="none" viewBox="0 0 1 1">
        <line x1={g.x1} y1={g.y1} x2={g.x2} y2={g.y2} vectorEffect="non-scaling-stroke" />
      </svg>
      <div className="cv-grad" data-item={item.id} data-grad="1" style={at(num(g.x1, 0), num(g.y1, 0.5))} />
      <div className="cv-grad" data-item={item.id} data-grad="2" style={at(num(g.x2, 1), num(g.y2, 0.5))} />
      {stops.slice(1, -1).map((s) => {
        const t = num(s.pos, 0);
        return (
          <div
            key={s.id}
            className="cv-gradstop"
            data-item={item.id}
            data-gradslot={s.id}
            style={{ ...at(g.x1 + (g.x2 - g.x1) * t, g.y1 + (g.y2 - g.y1) * t), background: rgba(s.color, 1) }}
          />
        );
      })}
    </>
  );
}

function PathNodes({ item, nodes }: { item: CanvasItem; nodes: number[] }) {
  const list = readNodes(item.nodes);
  const chosen = new Set(nodes);
  return (
    <>
      <svg className="cv-nodes" overflow="visible" width={1} height={1}>
        {list.map((n, i) =>
          (["h1", "h2"] as const).map((h) => (n[h] ? <line key={`${i}${h}`} x1={n.x} y1={n.y} x2={n.x + n[h]!.x} y2={n.y + n[h]!.y} /> : null)),
        )}
      </svg>
      {list.map((n, i) =>
        (["h1", "h2"] as const).map((h) =>
          n[h] ? (
            <div key={`${i}${h}`} className="cv-hand" data-item={item.id} data-node={i} data-hand={h} title={cvText("node.hand_tip")} style={{ left: n.x + n[h]!.x, top: n.y + n[h]!.y }} />
          ) : null,
        ),
      )}
      {list.map((n, i) => (
        <div key={i} className={`cv-node${chosen.has(i) ? " cv-node--sel" : ""}`} data-item={item.id} data-node={i} title={cvText("node.tip")} style={{ left: n.x, top: n.y }} />
      ))}
    </>
  );
}

/** Outline and handles of one selected item, in its turned frame. */
function Selected({ item, k, editable, editNodes }: { item: CanvasItem; k: number; editable: boolean; editNodes: number[] | null }) {
  const b = itemBox(item);
  const rot = num(item.rot, 0);
  if (item.type === "group") return null;
  if (item.type === "stroke" || item.markup === true) return null;
  return (
    <div className={`cv-sel${item.type === "paint" ? " cv-sel--paint" : ""}`} data-chrome={item.id} style={boxStyle(b, rot)}>
      {editNodes ? <PathNodes item={item} nodes={editNodes} /> : <SingleHandles item={item} k={k} editable={editable} />}
      {editable && !editNodes && <GradientPoints item={item} />}
    </div>
  );
}

function GroupBox({ box, single, editable, id }: { box: Box; single: boolean; editable: boolean; id: string }) {
  return (
    <div className="cv-groupbox" data-chrome={id} style={{ left: box.x - 3, top: box.y - 3, width: box.w + 6, height: box.h + 6 }}>
      {single && editable && (
        <div className="cv-handle cv-handle--one" data-item={id} data-selhandle="se" title={cvText("group.scale")} style={{ left: "100%", top: "100%" }}>
          <i />
        </div>
      )}
    </div>
  );
}

function MultiBox({ box, handles }: { box: Box; handles: boolean }) {
  return (
    <div className="cv-multibox" style={{ left: box.x - 6, top: box.y - 6, width: box.w + 12, height: box.h + 12 }}>
      {handles &&
        HANDLES.map((h) => {
          const [fx, fy] = HANDLE_AT[h];
          return (
            <div key={h} className="cv-handle cv-handle--multi" data-selhandle={h} style={{ left: `${fx * 100}%`, top: `${fy * 100}%`, cursor: CURSOR[h] }}>
              <i />
            </div>
          );
        })}
    </div>
  );
}

function SnapMarks({ marks, fading }: { marks: readonly SnapMark[]; fading?: boolean }) {
  return (
    <>
      {marks.map((m, i) =>
        m.kind === "line" ? (
          <div
            key={i}
            className={`cv-snapline${fading ? " cv-snapline--fade" : ""}`}
            data-snap-line={m.axis}
            style={m.axis === "x" ? { left: m.v, top: m.from, height: m.to - m.from } : { top: m.v, left: m.from, width: m.to - m.from }}
            data-axis={m.axis}
          />
        ) : (
          <div
            key={i}
            className={`cv-gap${m.equal ? " cv-gap--equal" : ""}`}
            data-axis={m.axis}
            style={m.axis === "x" ? { left: m.a, top: m.at, width: m.b - m.a } : { top: m.a, left: m.at, height: m.b - m.a }}
          >
            <span>{Math.round(m.b - m.a)}</span>
          </div>
        ),
      )}
    </>
  );
}

const DEFAULT_FRAME_STROKE = "#7a8fd4";

/** The title row of a frame: its colour square, its name and (selected or hovered, wide enough) its size. */
function FrameTitle({ frame, k, selected, hovered, renaming, nested, onRename }: { frame: CanvasItem; k: number; selected: boolean; hovered: boolean; renaming: boolean; nested: boolean; onRename(id: string, v: string | null): void }) {
  const b = itemBox(frame);
  const screenW = b.w * k;
  if (screenW < 28 && !selected && !hovered && !renaming) return null;
  const stroke = effectiveStroke(frame) as { color?: string; on?: boolean };
  const custom = paintOn(stroke as never) && typeof stroke.color === "string" && stroke.color.toLowerCase() !== DEFAULT_FRAME_STROKE ? solidColour(stroke as never) : null;
  const colour = selected ? "var(--cv-sel)" : custom ?? "var(--qn-dim, #8a847a)";
  const shown = !nested || selected || hovered || renaming;
  const size = (selected || hovered) && screenW >= 150 ? `${Math.round(b.w)} × ${Math.round(b.h)}` : "";
  const comp = !!frame.editComp && typeof frame.editComp === "object";
  return (
    <div
      className="cv-title"
      data-item={frame.id}
      data-title={frame.id}
      title={cvText("frame.rename_tip")}
      style={{
        left: b.x,
        top: b.y,
        maxWidth: Math.max(b.w, renaming ? 180 / k : 0),
        color: colour,
        opacity: shown ? 1 : 0,
        transform: num(frame.rot, 0) ? `rotate(${num(frame.rot, 0)}deg)` : undefined,
        transformOrigin: `${b.w / 2}px calc(${b.h / 2}px + 18px * var(--cv-px))`,
      }}
    >
      <i className="cv-title__dot" style={{ background: solidColour(effectiveFill(frame)) ?? colour }} />
      {renaming ? <NameField item={frame} className="cv-title__field" onDone={onRename} /> : <span className="cv-title__name">{text(frame.name) || cvText("kind.frame")}</span>}
      {size && <span className="cv-title__size">{size}</span>}
      {comp && <span className="cv-title__badge" title={cvText("frame.comp_tip")}>{cvText("frame.comp")}</span>}
    </div>
  );
}

export interface MarksProps {
  ui: EditorUi;
  k: number;
  items: readonly CanvasItem[];
  index: Map<string, CanvasItem>;
  bounds: ReadonlyMap<string, Box | null>;
  /** Top-level ids drawn now; null for all. */
  drawn: ReadonlySet<string> | null;
  readOnly: boolean;
  onRename(id: string, v: string | null): void;
}

/** A selected direct child of a frame that reaches beyond it: its full bounds, so it can be taken where the frame clips it. */
function OutsideFrame({ item, parent, editable, k }: { item: CanvasItem; parent: CanvasItem; editable: boolean; k: number }) {
  const b = itemBox(item);
  const f = itemBox(parent);
  if (b.x >= f.x && b.y >= f.y && b.x + b.w <= f.x + f.w && b.y + b.h <= f.y + f.h) return null;
  return (
    <div
      className="cv-outside"
      data-item={item.id}
      title={cvText("frame.outside_tip", displayName(item), text(parent.name) || cvText("kind.frame"))}
      style={{ ...boxStyle({ x: b.x, y: b.y, w: Math.max(6, b.w), h: Math.max(6, b.h) }, num(item.rot, 0)) }}
    >
      <SingleHandles item={item} k={k} editable={editable} />
    </div>
  );
}

export function Marks({ ui, k, items, index, bounds, drawn, readOnly, onRename }: MarksProps) {
  const editable = !readOnly;
  const sel = ui.selection.map((id) => index.get(id)).filter((i): i is CanvasItem => !!i);
  const single = sel.length === 1 ? sel[0]! : null;
  const handles = isViewTool(ui.tool) && ui.tool === "select" && !ui.gesture && editable;
  const out: ReactNode[] = [];
  // Frame titles of the frames drawn now.
  for (const f of items) {
    if (f.type !== "frame" || f.hidden === true) continue;
    const top = ancestors(f, items, index);
    const topId = top.length ? top[top.length - 1]!.id : f.id;
    if (drawn && !drawn.has(topId)) continue;
    const nested = top.some((a) => a.type === "frame" || a.type === "board");
    out.push(
      <InFrames key={`t${f.id}`} item={f} items={items} index={index}>
        <FrameTitle frame={f} k={k} selected={ui.selection.includes(f.id)} hovered={ui.hover === f.id} renaming={ui.editName === f.id} nested={nested} onRename={onRename} />
      </InFrames>,
    );
  }
  // Items cut by mask items show their full bounds faintly while unselected.
  for (const i of items) {
    if (!Array.isArray(i.maskIds) || i.maskIds.length === 0 || ui.selection.includes(i.id) || i.hidden === true) continue;
    const b = bounds.get(i.id);
    if (b) out.push(<div key={`m${i.id}`} className="cv-masked" style={boxStyle(b, i.type === "group" ? 0 : num(i.rot, 0))} />);
  }
  const hover = ui.hover && !ui.selection.includes(ui.hover) ? index.get(ui.hover) : undefined;
  if (hover && hover.markup !== true && !ui.gesture) {
    const b = hover.type === "group" || hover.type === "stroke" ? bounds.get(hover.id) : itemBox(hover);
    if (b)
      out.push(
        <InFrames key="hover" item={hover} items={items} index={index}>
          <div className="cv-hover" style={boxStyle(b, hover.type === "group" ? 0 : num(hover.rot, 0))} />
        </InFrames>,
      );
  }
  for (const item of sel) {
    if (item.type === "group") {
      const b = bounds.get(item.id);
      if (b) out.push(<GroupBox key={`g${item.id}`} id={item.id} box={b} single={!!single && handles} editable={editable} />);
      continue;
    }
    if (item.type === "stroke") {
      const b = bounds.get(item.id);
      if (b) out.push(<div key={`s${item.id}`} className="cv-sel" style={boxStyle(b)} />);
      continue;
    }
    const editNodes = ui.editPath?.id === item.id ? ui.editPath.nodes : null;
    out.push(
      <InFrames key={`s${item.id}`} item={item} items={items} index={index}>
        <Selected item={item} k={k} editable={sel.length === 1 && handles && item.locked !== true} editNodes={editNodes} />
        {sel.length === 1 && handles && item.parentId && index.get(item.parentId)?.type === "frame" && (
          <OutsideFrame item={item} parent={index.get(item.parentId)!} editable={item.locked !== true} k={k} />
        )}
      </InFrames>,
    );
  }
  if (sel.length > 1) {
    const b = unionBoxes(sel.map((i) => bounds.get(i.id)));
    if (b) out.push(<MultiBox key="multi" box={b} handles={handles} />);
  }
  // Outlines of the mask target's masks while a mask tool is on.
  const target = ui.maskTarget ? index.get(ui.maskTarget) : undefined;
  if (target && ui.tool.startsWith("mask:")) {
    const b = itemBox(target);
    out.push(
      <svg key="masks" className="cv-maskoutlines" overflow="visible" width={1} height={1} style={{ left: target.type === "adjust" ? 0 : b.x, top: target.type === "adjust" ? 0 : b.y }}>
        {masksOf(target).map((m, i) => (
          <path key={m.id} d={pathData(m.nodes, m.open !== true)} stroke={maskColor(m, i)} />
        ))}
      </svg>,
    );
  }
  if (ui.marquee) out.push(<div key="marquee" className="cv-marquee" style={boxStyle(ui.marquee)} />);
  if (ui.framePreview) out.push(<div key="frame" className="cv-framepreview" style={boxStyle(ui.framePreview)} />);
  if (ui.maskDraft?.box) out.push(<div key="maskbox" className="cv-framepreview" style={boxStyle(ui.maskDraft.box)} />);
  const trail = ui.trail ?? ui.maskDraft?.trail;
  if (trail && trail.length > 1)
    out.push(
      <svg key="trail" className="cv-trail" overflow="visible" width={1} height={1}>
        <polyline points={trail.map((p) => `${p.x},${p.y}`).join(" ")} />
      </svg>,
    );
  const pen = ui.pen ?? (ui.maskDraft?.pen && target ? { ...ui.maskDraft.pen, nodes: ui.maskDraft.pen.nodes.map((n) => ({ ...n, x: n.x + itemBox(target).x, y: n.y + itemBox(target).y })) } : null);
  if (pen && pen.nodes.length)
    out.push(
      <svg key="pen" className="cv-trail cv-trail--pen" overflow="visible" width={1} height={1}>
        <path d={pathData(pen.nodes, pen.closed)} />
      </svg>,
    );
  if (pen) pen.nodes.forEach((n, i) => out.push(<div key={`pn${i}`} className="cv-node" style={{ left: n.x, top: n.y }} />));
  out.push(<SnapMarks key="snap" marks={ui.snapMarks} />);
  if (ui.snapFade.length) out.push(<SnapMarks key={`fade${ui.snapFade.length}`} marks={ui.snapFade} fading />);
  return <div className="cv-marks">{out}</div>;
}
