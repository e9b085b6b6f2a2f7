// One item on the board with everything that wraps it, from the inside out:
// its own element, its vector masks, the mask items that cut it, its
// effects and blending, and colour corrections of groups and frames. Leaves
// and containers are memoised: they are drawn again only when their record,
// their editing state or (for containers) their subtree changed.
import { memo, type CSSProperties, type ReactNode } from "react";
import { clipPlan } from "../masks/clip";
import { isActive, masksOf } from "../masks/records";
import { effectiveFill, effectiveRadius, effectiveStroke, itemBox, num, ownBlend, blendOf, opacityOf, rotationOf, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { nodeGroupArea } from "../model/tree";
import { cvText } from "../texts";
import { LocalVideoCard } from "./LocalVideoCard";
import { AudioCard, BoardCard, DocCard, GenCard, PaintView, PictureView, StickerView, TextView, VideoCard } from "./kinds";
import { useMaskPicture } from "./maskPicture";
import { fillBackground, isPicture, picturePlacement, solidColour } from "./paint";
import { ShapeSvg, StrokeSvg } from "./shapes";
import { drawSlots } from "./slots";
import { NameField } from "./NameField";
import { shownResult } from "../effects/picture";
import { useAspect, useSrc } from "./useSrc";
import type { ResolvedBoard } from "../model/boardResolver";
import type { BoardEditor } from "../board/editor";

/** What every item of one board drawing reads; one object per drawing, changed in place. */
export interface DrawCtx {
  uid: string;
  items: readonly CanvasItem[];
  children: ReadonlyMap<string, CanvasItem[]>;
  versions: ReadonlyMap<string, number>;
  /** Grows when everything must be drawn anew. */
  epoch: number;
  selection: ReadonlySet<string>;
  hover: string | null;
  editText: string | null;
  editPath: string | null;
  editName: string | null;
  k: number;
  exportMode: boolean;
  darkBoard: boolean;
  gpuHidden: ReadonlySet<string>;
  /** Tool and read-only state: what every item's pointer behaviour hangs on. */
  token: string;
  onOpenDoc?: ((item: CanvasItem) => void) | undefined;
  /** What a board item of a space shows. */
  resolveBoard?: ((item: CanvasItem) => ResolvedBoard | null) | undefined;
  /** Takes an auto-sized text's measured size (absent where nothing may be written). */
  onTextSize?: ((id: string, size: { w: number; h: number }) => void) | undefined;
  /** Writes fields of an item from its own card (absent where nothing may be written). */
  onItemPatch?: ((id: string, patch: Partial<CanvasItem>) => void) | undefined;
  /** The board's editor where the cards may start work (absent on read-only and exported boards). */
  editor?: BoardEditor | undefined;
  /** The project the board belongs to, for the parts that keep things in its library. */
  projectId?: string | null | undefined;
}

export interface ItemNodeProps {
  item: CanvasItem;
  ctx: DrawCtx;
  /** The corner of the frame the item is drawn inside, in board units. */
  ox: number;
  oy: number;
  ver: number;
  sel: boolean;
  edit: boolean;
  /** The zoom, for items whose drawing depends on it now (selected, hovered, edited); 0 otherwise. */
  kz: number;
  gpu: boolean;
  token: string;
}

const LEAF_MEMO = new Set(["rect", "ellipse", "line", "arrow", "polygon", "star", "path", "text", "sticker", "img", "stroke"]);
const CONTAINER = new Set(["frame", "group", "board"]);
const hasMaskItems = (item: CanvasItem): boolean => Array.isArray(item.maskIds) && item.maskIds.length > 0;
const hasTextPath = (item: CanvasItem): boolean => item.type === "text" && !!item.path && typeof item.path === "object";
const hasVectorMasks = (item: CanvasItem): boolean => masksOf(item).some(isActive);

/** Whether the item may skip a drawing when nothing it depends on changed. */
export function memoised(item: CanvasItem): boolean {
  if (hasMaskItems(item) || hasTextPath(item)) return false;
  if (CONTAINER.has(item.type)) return true;
  return LEAF_MEMO.has(item.type) && !hasVectorMasks(item);
}

const same = (a: ItemNodeProps, b: ItemNodeProps): boolean =>
  memoised(b.item) &&
  a.item === b.item &&
  a.ox === b.ox &&
  a.oy === b.oy &&
  a.ver === b.ver &&
  a.sel === b.sel &&
  a.edit === b.edit &&
  a.kz === b.kz &&
  a.gpu === b.gpu &&
  a.token === b.token;

/** The props of an item's node as its parent draws it. */
export function nodeProps(ctx: DrawCtx, item: CanvasItem, ox: number, oy: number): ItemNodeProps {
  const sel = ctx.selection.has(item.id);
  const edit = ctx.editText === item.id || ctx.editPath === item.id || ctx.editName === item.id;
  const live = sel || edit || ctx.hover === item.id;
  return {
    item,
    ctx,
    ox,
    oy,
    ver: (ctx.versions.get(item.id) ?? 0) + ctx.epoch * 1e6,
    sel,
    edit,
    kz: live ? ctx.k : 0,
    gpu: ctx.gpuHidden.has(item.id),
    token: ctx.token,
  };
}

export const ItemNode = memo(function ItemNode(p: ItemNodeProps) {
  const { item, ctx } = p;
  if (item.hidden === true) return null;
  if (ctx.exportMode && (item.mask === true || item.markup === true)) return null;
  if (item.mask === true) return <MaskItemMark item={item} ox={p.ox} oy={p.oy} selected={p.sel} />;
  const plan = hasMaskItems(item) ? clipPlan(item, ctx.items) : null;
  const body = (ox: number, oy: number, copy: number) => <Placed key={copy} {...p} ox={ox} oy={oy} />;
  let out: ReactNode = body(p.ox, p.oy, 0);
  if (plan) {
    // One copy of the item per clip group, each inside its clips, in board coordinates.
    out = plan.copies.map((clips, n) => {
      let inner: ReactNode = body(0, 0, n);
      for (const c of [...clips].reverse())
        inner = (
          <div className="cv-clip" style={{ clipPath: `path(${c.rule === "evenodd" ? "evenodd, " : ""}"${c.d}")` }}>
            {inner}
          </div>
        );
      return (
        <div key={n} className="cv-clip" data-maskof={item.id} data-maskby={(item.maskIds ?? []).join(" ")} style={{ left: -p.ox, top: -p.oy }}>
          {inner}
        </div>
      );
    });
  }
  const effects = drawSlots.effects?.(item, out, { ox: p.ox, oy: p.oy, items: ctx.items, exportMode: ctx.exportMode });
  if (effects !== undefined) out = effects;
  if (ownBlend(item)) out = <div className="cv-blend" style={{ mixBlendMode: blendOf(item) as CSSProperties["mixBlendMode"] }}>{out}</div>;
  return <>{out}</>;
}, same);

function childrenOf(ctx: DrawCtx, id: string): CanvasItem[] {
  return ctx.children.get(id) ?? [];
}

function Children({ ctx, id, ox, oy }: { ctx: DrawCtx; id: string; ox: number; oy: number }) {
  return <>{stacked(ctx, childrenOf(ctx, id), ox, oy)}</>;
}

/** Children in stacking order, with the adjustment layers among them applied. */
export function stacked(ctx: DrawCtx, list: readonly CanvasItem[], ox: number, oy: number, wrap?: (item: CanvasItem, node: ReactNode) => ReactNode): ReactNode[] {
  const drawn = list.map((c) => {
    const node = <ItemNode key={c.id} {...nodeProps(ctx, c, ox, oy)} />;
    return wrap ? wrap(c, node) : node;
  });
  return drawSlots.stack?.(list, drawn, { ox, oy, items: ctx.items, exportMode: ctx.exportMode }) ?? drawn;
}

/** The item's own element at its place, turned about its centre, with its vector masks. */
function Placed(p: ItemNodeProps) {
  const { item, ctx } = p;
  if (item.type === "group") return <GroupNode {...p} />;
  if (item.type === "stroke")
    return (
      <div className="cv-it cv-it--free" data-item={item.id} style={{ left: -p.ox, top: -p.oy }} data-gpu-hidden={p.gpu ? "" : undefined}>
        <StrokeSvg item={item} uid={ctx.uid} selected={p.sel} />
      </div>
    );
  return <Boxed {...p} />;
}

function Boxed(p: ItemNodeProps) {
  const { item, ctx } = p;
  const box = itemBox(item);
  const mask = useMaskPicture(item, p.kz || ctx.k);
  const style: CSSProperties = {
    left: box.x - p.ox,
    top: box.y - p.oy,
    width: box.w,
    height: item.type === "sticker" ? undefined : box.h,
    minHeight: item.type === "sticker" ? box.h : undefined,
    transform: rotationOf(item) ? `rotate(${rotationOf(item)}deg)` : undefined,
    opacity: item.type === "img" || item.type === "paint" ? undefined : opacityOf(item) < 1 ? opacityOf(item) : undefined,
  };
  if (mask.key) {
    if (mask.url) Object.assign(style, { maskImage: `url("${mask.url}")`, WebkitMaskImage: `url("${mask.url}")`, maskSize: "100% 100%", WebkitMaskSize: "100% 100%", maskRepeat: "no-repeat", WebkitMaskRepeat: "no-repeat" });
    else style.visibility = "hidden";
  }
  // Drawn by the engine: still there for the pointer and the marks, but not seen.
  if (p.gpu && item.type !== "localvideo" && item.type !== "frame") style.opacity = 0;
  const kind = item.type;
  if (kind === "frame") return <FrameNode {...p} style={style} />;
  return (
    <div className={`cv-it cv-it--${kind}`} data-item={item.id} data-gpu-hidden={p.gpu ? "" : undefined} style={style}>
      <Leaf {...p} />
    </div>
  );
}

function Leaf(p: ItemNodeProps) {
  const { item, ctx } = p;
  switch (item.type) {
    case "rect":
    case "ellipse":
    case "line":
    case "arrow":
    case "polygon":
    case "star":
    case "path":
      return <ShapeSvg item={item} uid={ctx.uid} selected={p.sel} />;
    case "text":
      return <TextView item={item} editing={ctx.editText === item.id} onSize={ctx.onTextSize} />;
    case "sticker":
      return <StickerView item={item} editing={ctx.editText === item.id} />;
    case "img":
      return <PictureView item={item} />;
    case "paint":
      return <PaintView item={item} />;
    case "video":
      return <VideoCard item={item} />;
    case "localvideo":
      return <LocalVideoCard item={item} />;
    case "audio":
      return <AudioCard item={item} />;
    case "doc":
      return <DocCard item={item} onOpen={ctx.onOpenDoc} />;
    case "board":
      return <BoardCard item={item} resolve={ctx.resolveBoard} />;
    case "gen":
      return drawSlots.card?.(item, ctx.onItemPatch, { items: ctx.items, projectId: ctx.projectId ?? null, editor: ctx.editor }) ?? <GenCard item={item} />;
    default:
      return null;
  }
}

/** Whether the board colour is dark: its luminance below half. */
export function darkColour(hex: string): boolean {
  const m = /^#([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return true;
  const n = Number.parseInt(m[1]!, 16);
  return (0.299 * ((n >> 16) & 255) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255)) / 255 < 0.5;
}

function FramePicture({ item }: { item: CanvasItem }) {
  const fill = effectiveFill(item);
  const pic = isPicture(fill) ? fill : null;
  const url = useSrc(pic ? (shownResult(item)?.src ?? pic.src) : null);
  const aspect = useAspect(url);
  if (!pic || !url || pic.on === false) return null;
  const { w, h } = itemBox(item);
  const place = picturePlacement(pic, w, h, aspect);
  const opacity = num(pic.opacity, 1);
  if (place.tile) {
    const t = place.tile;
    return <div className="cv-frame__pic" style={{ left: 0, top: 0, width: w, height: h, opacity, backgroundImage: `url("${url.replace(/["\\\n]/g, "\\$&")}")`, backgroundSize: `${t.w}px ${t.h}px`, backgroundRepeat: "repeat" }} />;
  }
  return (
    <img
      className="cv-frame__pic"
      src={url}
      alt=""
      draggable={false}
      style={{ left: place.x, top: place.y, width: place.w, height: place.h, objectFit: place.fit, opacity }}
    />
  );
}

/** A frame: the backing plate, its fill, the body that clips its children, and the stroke as an inset ring. */
function FrameNode(p: ItemNodeProps & { style: CSSProperties }) {
  const { item, ctx } = p;
  const box = itemBox(item);
  const radius = effectiveRadius(item);
  const stroke = effectiveStroke(item);
  const ring = solidColour(stroke);
  const width = num((stroke as { width?: number }).width, 1.5);
  const bodyHidden = p.gpu;
  const adjust = drawSlots.adjust?.(item, <Children ctx={ctx} id={item.id} ox={box.x} oy={box.y} />, { ox: box.x, oy: box.y, items: ctx.items, exportMode: ctx.exportMode });
  return (
    <div className="cv-it cv-it--frame" data-item={item.id} data-gpu-hidden={p.gpu ? "" : undefined} style={p.style}>
      {!ctx.exportMode && <div className="cv-frame__plate" style={{ borderRadius: radius, background: ctx.darkBoard ? "rgba(0, 0, 0, 0.22)" : "rgba(0, 0, 0, 0.055)", visibility: bodyHidden ? "hidden" : undefined }} />}
      <div className="cv-frame__body" style={{ borderRadius: radius, background: fillBackground(effectiveFill(item), box.w, box.h) || undefined, visibility: bodyHidden ? "hidden" : undefined }}>
        <FramePicture item={item} />
        {adjust ?? <Children ctx={ctx} id={item.id} ox={box.x} oy={box.y} />}
      </div>
      {ring && <div className="cv-frame__ring" style={{ borderRadius: radius, boxShadow: `inset 0 0 0 ${width}px ${ring}` }} />}
    </div>
  );
}

/** A group has no box: its children are drawn in place; a group of nodes gets its dashed frame and header. */
function GroupNode(p: ItemNodeProps) {
  const { item, ctx } = p;
  const inner = <Children ctx={ctx} id={item.id} ox={p.ox} oy={p.oy} />;
  const adjusted = drawSlots.adjust?.(item, inner, { ox: p.ox, oy: p.oy, items: ctx.items, exportMode: ctx.exportMode }) ?? inner;
  const style: CSSProperties = { left: 0, top: 0, opacity: opacityOf(item) < 1 ? opacityOf(item) : undefined };
  return (
    <div className="cv-group" data-group={item.id} style={style}>
      {item.gnode === true && !ctx.exportMode && <NodeGroupFrame item={item} ctx={ctx} ox={p.ox} oy={p.oy} sel={p.sel} edit={p.edit} />}
      {adjusted}
    </div>
  );
}

/** The dashed frame of a node group: in its colour, in the theme's accent while selected; a double click on the label renames it in place. */
function NodeGroupFrame({ item, ctx, ox, oy, sel, edit }: { item: CanvasItem; ctx: DrawCtx; ox: number; oy: number; sel: boolean; edit: boolean }) {
  const area = nodeGroupArea(item.id, ctx.items);
  if (!area) return null;
  const colour = text(item.color) || "var(--qn-amber)";
  const renaming = edit && ctx.editName === item.id && !!ctx.editor;
  return (
    <div
      className={`cv-gnode${sel ? " cv-gnode--sel" : ""}`}
      data-item={item.id}
      data-gnode={item.id}
      style={{ left: area.x - ox, top: area.y - oy, width: area.w, height: area.h, borderColor: sel ? "var(--qn-amber)" : colour, background: `color-mix(in srgb, ${colour} 8%, transparent)` }}
    >
      <div className="cv-gnode__head" data-title={item.id} style={{ color: colour }}>
        {renaming ? <NameField item={{ ...item, name: text(item.name) || cvText("node.group_unnamed") }} className="cv-gnode__field" onDone={(id, v) => ctx.editor?.finishName(id, v)} /> : text(item.name) || cvText("node.group_unnamed")}
      </div>
    </div>
  );
}

/** A mask item is drawn as its mark: a dashed box (a genfill area as its dashed outline); unselected, only its edge bands take the pointer. */
function MaskItemMark({ item, ox, oy, selected }: { item: CanvasItem; ox: number; oy: number; selected: boolean }) {
  const box = itemBox(item);
  const genfill = item.maskMode === "genfill";
  const tip = genfill ? `${text(item.name) || cvText(`kind.${item.type}`)}${cvText("mask.genfill_tip")}` : cvText("mask.item_tip", text(item.name) || cvText(`kind.${item.type}`));
  return (
    <div
      className={`cv-maskitem${selected ? " cv-maskitem--sel" : ""}${genfill ? " cv-maskitem--genfill" : ""}`}
      data-item={item.id}
      title={tip}
      style={{ left: box.x - ox, top: box.y - oy, width: box.w, height: box.h, transform: rotationOf(item) ? `rotate(${rotationOf(item)}deg)` : undefined }}
    />
  );
}
