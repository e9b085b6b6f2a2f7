// The board's properties panel: the board's own settings with nothing
// selected, a summary for several items, an adjustment layer's scope and
// corrections, and for one item its sections in the user's order.
import { useEffect, useRef, useState, type ReactNode, type PointerEvent as ReactPointerEvent } from "react";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { useSlice } from "../../core/store/observable";
import type { BoardEditor } from "../board/editor";
import { CorrectionSection } from "../adjust/CorrectionSection";
import { useBoardDoc } from "../draw/BoardLayers";
import { EffectsSection } from "../effects/EffectsSection";
import { masksOf } from "../masks/records";
import { displayName, kindLabel, takesBlend, takesFill, takesStroke } from "../model/readers";
import type { CanvasDoc, CanvasItem } from "../model/types";
import { FramePresets } from "../picture/FramePresets";
import { FontPicker } from "../text/FontPicker";
import { TextControls } from "../text/TextControls";
import { cvText } from "../texts";
import { BlendSection, blendTitle } from "./BlendSection";
import { editBoard, editItem } from "./edit";
import { ColourInput, FixedSection, Section } from "./fields";
import { LayerMasksSection } from "./LayerMasksSection";
import { MaskedSection, MaskSection } from "./MaskSections";
import { PaintField } from "./PaintField";
import { ParamsSection } from "./ParamsSection";
import { arrangeSections, defaultOrder, moveSection } from "./sectionOrder";
import { inspectorSlots } from "./slots";
import { itemMenuEntries } from "../board/itemMenu";

/** Sections open by default; the rest start closed. */
const OPEN = new Set(["params", "fill", "color", "effects", "text", "presets", "mask", "masked", "layerMasks", "review", "genNode", "neuro"]);
/** Open or closed per kind and section while the program runs. */
const opened = new Map<string, boolean>();

function savedOrder(): string[] {
  const prefs = getUiPrefs() as { panelOrders?: Record<string, unknown>; panelOrder?: unknown };
  const list = prefs.panelOrders?.canvas ?? prefs.panelOrder;
  return Array.isArray(list) ? list.filter((k): k is string => typeof k === "string") : [];
}

function saveOrder(order: readonly string[]): void {
  const prefs = getUiPrefs() as { panelOrders?: Record<string, unknown> };
  patchUiPrefs({ panelOrders: { ...(prefs.panelOrders ?? {}), canvas: [...order] } });
}

const isPictureItem = (item: CanvasItem): boolean => item.type === "img" && item.fillType !== "solid" && item.fillType !== "gradient";

/** The section keys that apply to one item. */
export function sectionsFor(item: CanvasItem, ctx: { tool: string; hasReview: boolean; node: boolean }): string[] {
  const k = item.type;
  const gen = k === "gen";
  const out: string[] = [];
  // A node group is a frame around nodes: its name and colour are all it has.
  if (k === "group" && item.gnode === true) return ["nodeGroup"];
  if (ctx.tool === "brush" || ctx.tool === "eraser") out.push("brush");
  if (gen) out.push("genNode");
  if (ctx.hasReview) out.push("review");
  if (item.mask === true) out.push("mask");
  if (Array.isArray(item.maskIds) && item.maskIds.length > 0) out.push("masked");
  if (!gen && typeof item.x === "number") out.push("params");
  if (k === "path") out.push("contour");
  if (ctx.node) out.push("node");
  if (k === "text" || k === "sticker") out.push("text");
  if (takesFill(k)) out.push("fill");
  if (masksOf(item).length > 0) out.push("layerMasks");
  // The slots decide whether an AI edit or expand applies to the item.
  if (k === "img" || k === "group" || k === "frame") out.push("neuro");
  if (k === "img" || k === "frame") out.push("genfill");
  if (!gen) out.push("color", "effects");
  if (takesBlend(k)) out.push("blend");
  if (takesStroke(k) && k !== "img") out.push("stroke");
  if (!gen) out.push("export");
  if (k === "frame") out.push("presets");
  return out;
}

export function Inspector({ editor }: { editor: BoardEditor }) {
  const doc = useBoardDoc(editor);
  const selection = useSlice(editor.ui, (s) => s.selection);
  const tool = useSlice(editor.ui, (s) => s.tool);
  const items = doc.items.filter((i) => selection.includes(i.id));
  let body: ReactNode;
  if (items.length === 0) body = <BoardSettings editor={editor} doc={doc} />;
  else if (items.length > 1)
    body = (
      <>
        <div className="cv-insp__head" data-insp-many>
          {cvText("insp.many")} <b>{items.length}</b>
        </div>
        <div data-section="export">{inspectorSlots.export?.(editor, items)}</div>
      </>
    );
  else if (items[0]!.type === "adjust") body = <AdjustLayerPanel editor={editor} item={items[0]!} />;
  else body = <OneItem key={items[0]!.id} editor={editor} item={items[0]!} tool={tool} />;
  const reveal = useSlice(editor.ui, (s) => s.revealSection);
  const root = useRef<HTMLElement>(null);
  // A menu entry asked for a section: it comes into view, its first field takes the keys.
  useEffect(() => {
    if (!reveal) return;
    editor.ui.setState({ revealSection: null });
    const section = root.current?.querySelector<HTMLElement>(`[data-section="${reveal}"]`);
    if (!section) return;
    section.scrollIntoView({ block: "nearest" });
    section.querySelector<HTMLElement>("textarea, input:not([type=checkbox])")?.focus({ preventScroll: true });
  }, [editor, reveal, selection]);
  return (
    <aside ref={root} className="cv-inspector cv-insp" data-board-ui data-inspector onPointerDown={(e) => e.stopPropagation()}>
      {body}
    </aside>
  );
}

function Header({ item }: { item: CanvasItem }) {
  const name = displayName(item);
  const kind = kindLabel(item.type);
  return (
    <div className="cv-insp__head" data-insp-item={item.id}>
      <span className="cv-insp__icon">{kind.slice(0, 1)}</span>
      <b className="cv-insp__name">{name}</b>
      {kind !== name && <span className="cv-insp__kind">{kind}</span>}
    </div>
  );
}

function BoardSettings({ editor, doc }: { editor: BoardEditor; doc: CanvasDoc }) {
  const bg = typeof doc.bg === "string" ? doc.bg : null;
  const dotColor = typeof doc.dotColor === "string" ? doc.dotColor : "#2E2E2E";
  return (
    <>
      <div className="cv-insp__empty" data-insp-empty>
        <div>{cvText("insp.nothing")}</div>
        <div className="cv-insp__dim">{cvText("insp.nothing_hint")}</div>
      </div>
      <FixedSection id="board" title={cvText("insp.board")}>
        <div className="cv-line">
          <input type="checkbox" checked={bg !== null} onChange={(e) => editBoard(editor, { bg: e.target.checked ? "#1A1A1A" : undefined })} />
          <span className="cv-line__label">{cvText("insp.board_bg")}</span>
          {bg !== null && <ColourInput value={bg} onChange={(hex) => editBoard(editor, { bg: hex })} />}
        </div>
        <div className="cv-line">
          <input type="checkbox" checked={doc.dots === true} onChange={(e) => editBoard(editor, { dots: e.target.checked })} />
          <span className="cv-line__label">{cvText("insp.board_dots")}</span>
          {doc.dots === true && <ColourInput value={dotColor} onChange={(hex) => editBoard(editor, { dotColor: hex })} />}
          {doc.dots === true && typeof doc.dotColor === "string" && (
            <button type="button" title={cvText("insp.board_dots_reset")} onClick={() => editBoard(editor, { dotColor: undefined })}>
              ↺
            </button>
          )}
        </div>
      </FixedSection>
    </>
  );
}

function AdjustLayerPanel({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  const scope = item.scope === "one" ? "one" : "all";
  const masks = masksOf(item);
  return (
    <>
      <Header item={item} />
      <FixedSection id="scope" title={cvText("insp.scope")}>
        <div className="cv-seg">
          {(["all", "one"] as const).map((s) => (
            <button key={s} type="button" data-scope={s} className={scope === s ? "cv-seg--on" : ""} onClick={() => editItem(editor, item.id, { scope: s })}>
              {cvText(`insp.scope_${s}`)}
            </button>
          ))}
        </div>
        <div className="cv-insp__note">{cvText(`insp.scope_${scope}_note`)}</div>
      </FixedSection>
      {masks.length > 0 && (
        <Section id="layerMasks" title={cvText("insp.masks", masks.length)} open onToggle={() => undefined}>
          <LayerMasksSection editor={editor} item={item} />
        </Section>
      )}
      <CorrectionSection editor={editor} item={item} open onToggle={() => undefined} />
      <EffectsSection editor={editor} item={item} open onToggle={() => undefined} />
    </>
  );
}

function OneItem({ editor, item, tool }: { editor: BoardEditor; item: CanvasItem; tool: string }) {
  const editPath = useSlice(editor.ui, (s) => s.editPath);
  const [order, setOrder] = useState(savedOrder);
  const [, redraw] = useState(0);
  const drag = useRef<{ key: string } | null>(null);
  const review = inspectorSlots.review?.(editor, item) ?? null;
  const node = editPath?.id === item.id && editPath.nodes.length === 1;
  const keys = arrangeSections(sectionsFor(item, { tool, hasReview: review !== null, node }), order, defaultOrder(item.type));
  const isOpen = (key: string) => opened.get(`${item.type}:${key}`) ?? (OPEN.has(key) || (key === "stroke" && (["rect", "ellipse", "line", "arrow", "polygon", "star", "path"].includes(item.type) || (item.stroke as { on?: boolean } | undefined)?.on === true)));
  const toggle = (key: string) => {
    opened.set(`${item.type}:${key}`, !isOpen(key));
    redraw((n) => n + 1);
  };
  const grip = (key: string) => (e: ReactPointerEvent) => {
    drag.current = { key };
    (e.currentTarget as HTMLElement).setPointerCapture(e.pointerId);
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointerup", up, true);
      const over = document.elementFromPoint(ev.clientX, ev.clientY)?.closest<HTMLElement>("[data-section]");
      const before = over?.dataset.section ?? null;
      const d = drag.current;
      drag.current = null;
      if (!d || before === d.key) return;
      const r = over?.getBoundingClientRect();
      const all = arrangeSections(keys, order, defaultOrder(item.type));
      let next = moveSection(all, d.key, before);
      if (r && before && ev.clientY > r.top + r.height / 2) {
        const at = all.indexOf(before);
        next = moveSection(all, d.key, all[at + 1] ?? null);
      }
      // The whole order is kept, with the keys this kind does not show after it.
      const full = [...next, ...order.filter((k) => !next.includes(k))];
      setOrder(full);
      saveOrder(full);
    };
    window.addEventListener("pointerup", up, true);
  };
  const section = (key: string): ReactNode => {
    const common = { open: isOpen(key), onToggle: () => toggle(key), onGrip: grip(key) };
    switch (key) {
      case "params":
        return (
          <Section key={key} id={key} title={cvText(item.type === "frame" ? "insp.params_frame" : "insp.params")} {...common}>
            <ParamsSection editor={editor} item={item} />
          </Section>
        );
      case "fill":
        return (
          <Section key={key} id={key} title={fillTitle(item)} {...common}>
            <PaintField editor={editor} item={item} which="fill" />
          </Section>
        );
      case "stroke":
        return (
          <Section key={key} id={key} title={cvText("insp.stroke")} {...common}>
            <PaintField editor={editor} item={item} which="stroke" />
          </Section>
        );
      case "blend":
        return (
          <Section key={key} id={key} title={blendTitle(item)} {...common} open={opened.get(`${item.type}:blend`) ?? false}>
            <BlendSection editor={editor} item={item} />
          </Section>
        );
      case "color":
        return <CorrectionSection key={key} editor={editor} item={item} {...common} />;
      case "effects":
        return <EffectsSection key={key} editor={editor} item={item} {...common} />;
      case "text":
        return (
          <Section key={key} id={key} title={cvText("insp.text")} {...common}>
            <FontPicker editor={editor} texts={[item]} />
            <TextControls editor={editor} texts={[item]} sizeOnly={item.type === "sticker"} />
          </Section>
        );
      case "presets":
        return (
          <Section key={key} id={key} title={cvText("insp.presets")} {...common}>
            <FramePresets editor={editor} frame={item} />
          </Section>
        );
      case "mask":
        return (
          <Section key={key} id={key} title={cvText("insp.mask")} {...common}>
            <MaskSection editor={editor} item={item} />
          </Section>
        );
      case "masked": {
        const n = Array.isArray(item.maskIds) ? item.maskIds.length : 0;
        return (
          <Section key={key} id={key} title={n > 1 ? cvText("insp.masked_n", n) : cvText("insp.masked")} {...common}>
            <MaskedSection editor={editor} item={item} />
          </Section>
        );
      }
      case "layerMasks":
        return (
          <Section key={key} id={key} title={cvText("insp.masks", masksOf(item).length)} {...common}>
            <LayerMasksSection editor={editor} item={item} />
          </Section>
        );
      case "contour":
        return (
          <Section key={key} id={key} title={cvText("insp.contour", Array.isArray(item.nodes) ? item.nodes.length : 0)} {...common}>
            <label className="cv-line">
              <input type="checkbox" checked={item.closed === true} onChange={(e) => editItem(editor, item.id, { closed: e.target.checked })} />
              <span className="cv-line__label">{cvText("insp.closed")}</span>
            </label>
            <div className="cv-insp__note">{cvText("insp.closed_note")}</div>
          </Section>
        );
      case "review":
        return review ? (
          <Section key={key} id={key} title={review.title} {...common}>
            {review.body}
          </Section>
        ) : null;
      case "export":
        return (
          <div key={key} data-section="export">
            {inspectorSlots.export?.(editor, [item])}
          </div>
        );
      case "genNode":
      case "nodeGroup":
      case "genfill":
      case "neuro":
      case "worldlabs": {
        const body = inspectorSlots.gen?.(editor, item, key);
        return body ? (
          <div key={key} data-section={key}>
            {body}
          </div>
        ) : null;
      }
      default:
        return null;
    }
  };
  return (
    <>
      <Header item={item} />
      {keys.map(section)}
      {item.type === "frame" && <FrameFooter editor={editor} frame={item} />}
    </>
  );
}

/** A single frame's actions: handing it to the editor (or opening its linked composition) and to review. */
function FrameFooter({ editor, frame }: { editor: BoardEditor; frame: CanvasItem }) {
  const entries = itemMenuEntries(editor.doc().items, [frame.id], editor.handoffs, editor.readOnly());
  const entry = entries.find((e) => e === "sendEdit" || e === "openEdit");
  const review = !!editor.handoffs.sendToReview && !editor.readOnly();
  if (!entry && !review) return null;
  return (
    <div className="cv-insp__foot">
      {entry && (
        <button type="button" data-frame-to-edit onClick={() => editor.runItemEntry(entry, frame.id)}>
          {entry === "openEdit" ? cvText("menu.openEdit") : cvText("insp.to_edit")}
        </button>
      )}
      {review && (
        <button type="button" data-frame-to-review title={cvText("review.footer_tip")} onClick={() => editor.runItemEntry("sendReview", frame.id)}>
          {cvText("review.footer")}
        </button>
      )}
    </div>
  );
}

function fillTitle(item: CanvasItem): string {
  if (item.type === "text") return cvText("insp.fill_text");
  if (item.type === "sticker") return cvText("insp.fill_sticker");
  if (isPictureItem(item)) return cvText("insp.picture");
  return cvText("insp.fill");
}
