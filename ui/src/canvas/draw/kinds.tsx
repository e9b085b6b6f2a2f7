// Drawing of the kinds that are elements rather than outlines: texts and
// notes, pictures and paint layers, and the cards of videos, sounds,
// documents, boards and generation nodes (whose bodies come from the parts
// of the board that own them).
import { pictureOf } from "../effects/picture";
import { useHuePicture } from "../adjust/useHuePicture";
import { useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { isLibraryRef } from "../../core/media/refs";
import { effectiveFill, effectiveStroke, genKindOf, itemBox, num, paintOn, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { fillBackground, isGradient, isSolid, rgba, solidColour } from "./paint";
import { growOf, textCss } from "./textStyle";
import { RichRuns } from "../text/RichRuns";
import { richInUse } from "../text/richText";
import { autoTextSize } from "../text/measure";
import { TextOnPath } from "../text/TextOnPath";
import { hasTextPath } from "../text/textPath";
import { useSrc } from "./useSrc";
import { useSlice } from "../../core/store/observable";
import { appStore } from "../../core/store/appStore";
import type { ResolvedBoard } from "../model/boardResolver";

export const strokeRing = (item: CanvasItem, inset: boolean): string | undefined => {
  const s = effectiveStroke(item);
  const c = solidColour(s);
  if (!c) return undefined;
  const w = num((s as { width?: number }).width, 2);
  return `${inset ? "inset " : ""}0 0 0 ${w}px ${c}`;
};

/** A text: its plain text in the item's type, laid out by its grow mode. */
type TextSize = ((id: string, size: { w: number; h: number }) => void) | undefined;

/** After each layout, an auto-width text reports its measured size and an auto-height one its wrapped height. */
function useMeasuredSize(item: CanvasItem, editing: boolean, onSize: TextSize) {
  const lines = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const grow = growOf(item);
    if (!onSize || editing || grow === "fixed" || hasTextPath(item)) return;
    if (grow === "auto-w") return onSize(item.id, autoTextSize(item));
    const el = lines.current;
    if (el) onSize(item.id, { w: num(item.w, 0), h: Math.ceil(el.offsetHeight) });
  });
  return lines;
}

export function TextView({ item, editing, onSize }: { item: CanvasItem; editing: boolean; onSize?: TextSize }) {
  const lines = useMeasuredSize(item, editing, onSize);
  const grow = growOf(item);
  const fill = effectiveFill(item);
  const colour = isSolid(fill) && paintOn(fill) ? rgba(fill.color || text(item.color) || "#ffffff", num(fill.opacity, 1)) : rgba(text(item.color) || "#ffffff", 1);
  const gradient = isGradient(fill) && paintOn(fill) ? fillBackground(fill, num(item.w, 120), num(item.h, 20)) : "";
  const stroke = effectiveStroke(item);
  const strokeColour = solidColour(stroke);
  const valign = text(item.valign);
  const rich = useMemo(() => richInUse(item.rich), [item.rich]);
  const style: CSSProperties = {
    ...textCss(item),
    color: gradient ? "transparent" : colour,
    whiteSpace: grow === "auto-w" ? "pre" : "pre-wrap",
    overflowWrap: "break-word",
    justifyContent: valign === "middle" ? "center" : valign === "bottom" ? "flex-end" : "flex-start",
    visibility: editing ? "hidden" : undefined,
  };
  if (gradient) Object.assign(style, { backgroundImage: gradient, backgroundClip: "text", WebkitBackgroundClip: "text" });
  if (strokeColour) style.WebkitTextStroke = `${num((stroke as { width?: number }).width, 2)}px ${strokeColour}`;
  if (hasTextPath(item)) return <div className="cv-text" style={{ visibility: style.visibility }}><TextOnPath item={item} uid="cv" colour={gradient ? "#ffffff" : colour} /></div>;
  return (
    <div className="cv-text" style={style}>
      <span ref={lines}>{rich ? <RichRuns html={rich} /> : text(item.text)}</span>
    </div>
  );
}

/** A note: the colour (or gradient), dark type, a shadow and the stroke as an outer ring. */
export function StickerView({ item, editing }: { item: CanvasItem; editing: boolean }) {
  const { w, h } = itemBox(item);
  const fill = effectiveFill(item);
  const background = fillBackground(fill, w, h) || rgba(text(item.color) || "#F2C14E", 1);
  const ring = strokeRing(item, false);
  const size = num(item.size, 14);
  return (
    <div
      className="cv-sticker"
      style={{
        minHeight: h,
        background,
        borderRadius: num(item.radius, 6),
        fontSize: size,
        boxShadow: [ring, "0 6px 18px rgba(0, 0, 0, 0.28)"].filter(Boolean).join(", "),
        visibility: editing ? "hidden" : undefined,
      }}
    >
      {text(item.text)}
    </div>
  );
}

/** A picture with its crop window or fit mode, mirrored by `flip`; a solid or gradient fill type shows that instead. */
export function PictureView({ item }: { item: CanvasItem }) {
  const url = useHuePicture(item, useSrc(pictureOf(item)));
  const [broken, setBroken] = useState(false);
  const { w, h } = itemBox(item);
  const flip = num(item.flip, 1) < 0 ? -1 : 1;
  const ring = strokeRing(item, false);
  const radius = num(item.radius, 0);
  const box: CSSProperties = { borderRadius: radius, boxShadow: ring, opacity: num(item.opacity, 1) };
  if (item.fillType === "solid" || item.fillType === "gradient") {
    const paint = item.fillType === "solid" ? { on: true, color: text(item.fillColor) || "#D8D8D8", opacity: num(item.fillOpacity, 1) } : { on: true, type: "gradient" as const, gradient: item.fillGradient as never };
    return <div className="cv-pic" style={{ ...box, background: fillBackground(paint as never, w, h) }} />;
  }
  const mode = text(item.pictureFit);
  const crop = mode === "crop" || (mode === "" && typeof item.cropW === "number");
  const img: CSSProperties = crop
    ? { position: "absolute", left: num(item.cropOx, 0), top: num(item.cropOy, 0), width: num(item.cropW, w), height: num(item.cropH, h), objectFit: "cover" }
    : { width: "100%", height: "100%", objectFit: mode === "fit" ? "contain" : mode === "fill" ? "cover" : "fill" };
  return (
    <div className="cv-pic" style={box}>
      {url && !broken ? (
        <img src={url} alt="" draggable={false} style={{ ...img, transform: flip < 0 ? "scaleX(-1)" : undefined }} onError={() => setBroken(true)} />
      ) : (
        <div className="cv-pic__empty" />
      )}
    </div>
  );
}

/** A paint layer: its picture stretched to the box, mirrored and at its opacity. */
export function PaintView({ item }: { item: CanvasItem }) {
  const url = useSrc(item.src);
  const flip = num(item.flip, 1) < 0 ? -1 : 1;
  return (
    <div className="cv-pic" style={{ opacity: num(item.opacity, 1) }}>
      {url && <img src={url} alt="" draggable={false} style={{ width: "100%", height: "100%", objectFit: "fill", transform: flip < 0 ? "scaleX(-1)" : undefined }} />}
    </div>
  );
}

const webLink = (v: unknown): string | null => (typeof v === "string" && /^https?:\/\//i.test(v) ? v : null);

/** A web video: a black area with the service's thumbnail and a play sign, a link below. */
export function VideoCard({ item }: { item: CanvasItem }) {
  const [thumbGone, setThumbGone] = useState(false);
  const vid = /^[A-Za-z0-9_-]{6,20}$/.test(text(item.vid)) ? text(item.vid) : "";
  const h = itemBox(item).h;
  const link = webLink(item.url);
  return (
    <div className="cv-card cv-card--video" style={{ boxShadow: strokeRing(item, false) }}>
      <div className="cv-card__screen" style={{ height: Math.max(0, h - 34) }}>
        {vid && !thumbGone && <img src={`https://img.youtube.com/vi/${vid}/hqdefault.jpg`} alt="" draggable={false} onError={() => setThumbGone(true)} />}
        <span className="cv-card__play">▶</span>
      </div>
      <div className="cv-card__bar">
        {link ? (
          <a href={link} target="_blank" rel="noreferrer" onPointerDown={(e) => e.stopPropagation()}>
            {cvText("video.watch")}
          </a>
        ) : (
          <span>{cvText("video.watch")}</span>
        )}
      </div>
    </div>
  );
}

const FILE_ICON = "🗎";

export function AudioCard({ item }: { item: CanvasItem }) {
  return (
    <div className="cv-card cv-card--audio" style={{ boxShadow: strokeRing(item, false) }}>
      <div className="cv-card__head">
        <span className="cv-card__icon">♫</span>
        <span className="cv-card__name">{text(item.name) || cvText("audio")}</span>
      </div>
      <div className="cv-card__player" />
    </div>
  );
}

export function DocCard({ item, onOpen }: { item: CanvasItem; onOpen?: ((item: CanvasItem) => void) | undefined }) {
  const lib = isLibraryRef(item.src);
  return (
    <div className="cv-card cv-card--doc" title={cvText("doc.open_tip")} style={{ boxShadow: strokeRing(item, false) }} onDoubleClick={() => onOpen?.(item)}>
      <span className="cv-card__icon" style={{ fontSize: 20 }}>
        {FILE_ICON}
      </span>
      <div className="cv-card__lines">
        <span className="cv-card__name">{text(item.name) || cvText("doc")}</span>
        <span className="cv-card__dim">
          {cvText("doc.open")}
          {lib ? ` · ${cvText("doc.instance")}` : ""}
        </span>
      </div>
      <button type="button" className="cv-card__go" onPointerDown={(e) => e.stopPropagation()} onClick={() => onOpen?.(item)}>
        ↗
      </button>
    </div>
  );
}

/**
 * A board item: the bar above with the icon and title of the task or note
 * whose canvas it shows, and the dashed body; ▦ and an empty placeholder
 * when the object or its page is gone.
 */
export function BoardCard({ item, resolve }: { item: CanvasItem; resolve?: ((item: CanvasItem) => ResolvedBoard | null) | undefined }) {
  // The object's title and pages live in the main document: follow it.
  useSlice(appStore, (s) => s.data);
  const found = resolve?.(item) ?? null;
  const title = found ? found.title : text(item.name) || cvText("board");
  return (
    <div className="cv-card cv-card--board" data-board-ref={found ? found.pageId : ""}>
      <div className="cv-board-bar" title={cvText("board.bar_tip")}>
        <span>{found ? found.icon : "▦"}</span>
        <span className="cv-card__name">{title}</span>
        {found?.pageName && <span className="cv-card__dim">{found.pageName}</span>}
        {found?.open && (
          <button type="button" title={cvText("board.open_tip")} onPointerDown={(e) => e.stopPropagation()} onClick={() => found.open?.()}>
            ⤢
          </button>
        )}
        <span className="cv-board-bar__grip">⠿</span>
      </div>
      {found?.body ? (
        // Presses inside belong to the embedded board, not to the space around it.
        <div className="cv-board-body cv-board-body--live" data-board-ui data-board-live={found.pageId}>
          {found.body({ w: num(item.w, 0), h: num(item.h, 0) })}
        </div>
      ) : (
        <div className="cv-board-body">
          <span>{found ? (found.pageName ?? title) : cvText("board.missing")}</span>
        </div>
      )}
    </div>
  );
}

/** A generation node's card frame with its kind; its body comes with the node canvas. */
export function GenCard({ item }: { item: CanvasItem }) {
  return (
    <div className="cv-card cv-card--gen">
      <div className="cv-card__head">
        <span className="cv-card__icon">✦</span>
        <span className="cv-card__name">{text(item.name) || cvText(`node.kind.${genKindOf(item)}`)}</span>
      </div>
    </div>
  );
}
