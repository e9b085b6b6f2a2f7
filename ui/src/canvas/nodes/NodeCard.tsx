// The frame of a node's card: its kind as the title and, for prompt nodes,
// the prompt text. The card is laid out in its own units and scaled by the
// node's `k`; ports are drawn by the wire layer over it.
import { useLayoutEffect, useMemo, useRef } from "react";
import { ElementsPanel, elementsReport, tagTarget, TagField } from "../../assistant";
import type { KestrixDocument } from "../../core/model/types";
import { clipboardPicture } from "../../core/media/clipboardPicture";
import { toast } from "../../core/notices/toast";
import { elementTagPlace } from "./elementSteps";
import { addElements } from "./elementAdd";
import { boardAddHost, boardSetsStep } from "./elementHost";
import { t } from "../../core/texts";
import { appStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { num, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { nodeCatalogue } from "./catalogue";
import { indexOf, modelLabel } from "./inputs";
import { innerWidth, kindOf, scaleOf } from "./node";
import { acceptsElementDrop, dropSource } from "./elementDrop";
import { NodeResults } from "./NodeResults";
import { ResizeHandle } from "./ResizeHandle";
import { InputPreview } from "./InputPreview";
import { TranscriptView } from "./TranscriptView";
import { VideoJobCard } from "./VideoJobCard";
import { EnhanceFoot, RunFoot } from "./RunFoot";
import { typicalLine, useNodeRun } from "../runs/useNodeRun";
import type { BoardEditor } from "../board/editor";
import { elementsNodeOf, elementsReach, modelOfText, modelTagContext } from "./tagContext";
import { DocBody, EnhanceBody, SkillBody, UpscaleBody, WorldLabsBody } from "./NodeBodies";
import { ModelBody } from "./ModelBody";
import { HeadExtras } from "./HeadExtras";

export interface NodeCardProps {
  item: CanvasItem;
  /** Absent where nothing may be written. */
  onPatch?: ((id: string, patch: Partial<CanvasItem>) => void) | undefined;
  /** The board's items, for the model the prompt speaks to. */
  items?: readonly CanvasItem[] | undefined;
  projectId?: string | null | undefined;
  /** Absent where nothing may be run. */
  editor?: BoardEditor | undefined;
}

function PromptText({ item, onPatch, items }: NodeCardProps) {
  const elementSets = useSlice(appStore, (s) => s.data?.elementSets);
  const context = useMemo(() => {
    const index = items ? indexOf(items) : null;
    const model = index && items ? modelOfText(item.id, items, index) : null;
    return model && index ? (draft: string) => modelTagContext(model, index, nodeCatalogue(), { elementSets: elementSets ?? [] }, draft) : null;
  }, [item.id, items, elementSets]);
  return (
    <TagField
      id={item.id}
      className="cv-gencard__field"
      value={text(item.text)}
      context={context}
      placeholder={cvText("node.prompt_ph")}
      inputData={{ "data-gen-text": "" }}
      onCommit={onPatch && ((next) => onPatch(item.id, { text: next }))}
    />
  );
}

/** Takes a drop of pictures into the node's active set, answering the note for the panel. */
function takeDrop(editor: BoardEditor, item: CanvasItem, data: DataTransfer): Promise<string> {
  const src = dropSource({ types: [...data.types], get: (t) => data.getData(t), files: [...data.files] });
  return src ? addElements(boardAddHost(editor, item.id), src) : Promise.resolve(t("el.only_images"));
}

/** The system clipboard's picture added to the node's active set. */
async function takeClipboard(editor: BoardEditor, item: CanvasItem): Promise<string> {
  const file = await clipboardPicture().catch(() => null);
  return file ? addElements(boardAddHost(editor, item.id), { kind: "files", files: [file] }) : t("el.only_images");
}

/** A change of the sets from this node, with its tabs, as one step of the board. */
function setsStep(editor: BoardEditor, item: CanvasItem) {
  const step = boardSetsStep(editor, item.id);
  return (next: KestrixDocument, patch?: Partial<CanvasItem>) => {
    const refused = step(next, patch);
    if (refused) toast(t(refused));
  };
}

/** An element's tag from this node into the prompt of the model it feeds. */
function insertTag(editor: BoardEditor, item: CanvasItem) {
  return (name: string) => {
    const focused = tagTarget();
    const place = elementTagPlace(editor.doc().items, item.id, name, focused?.id ?? null);
    if (place.at === "focused") focused!.insert(`@${name}`);
    else if (place.at === "append") editor.patchItem(place.id, { text: place.text });
    else toast(t(place.key));
  };
}

function ElementsBody({ item, onPatch, items, projectId, editor }: NodeCardProps) {
  const step = onPatch && editor ? setsStep(editor, item) : undefined;
  const doc = useSlice(appStore, (s) => s.data);
  const own = elementsNodeOf(item);
  const report = useMemo(() => {
    const list = items ?? [];
    return elementsReport(elementsReach(item.id, list, indexOf(list), nodeCatalogue(), doc), own.mute === true);
  }, [item.id, items, doc, own.mute]);
  return (
    <div className="cv-gencard__field cv-gencard__elements">
      <ElementsPanel
        sets={own.sets ?? []}
        active={own.active ?? null}
        doc={doc}
        projectId={projectId ?? null}
        report={report}
        onPatch={onPatch && ((patch) => onPatch(item.id, patch))}
        onDoc={onPatch && ((next) => appStore.getState().persist(next))}
        onStep={step}
        onInsert={editor ? insertTag(editor, item) : undefined}
        drop={onPatch && editor ? { accepts: acceptsElementDrop, take: (data) => takeDrop(editor, item, data), clipboard: () => takeClipboard(editor, item) } : undefined}
      />
    </div>
  );
}

/** The run's line on a node: running, waiting behind another node, or the last error; `foot` when the footer shows the run. */
function RunLine({ item, foot }: { item: CanvasItem; foot: boolean }) {
  const run = useNodeRun(item.id);
  if (foot && (run.running || run.queued)) return null;
  if (run.running) {
    const typical = typicalLine(item);
    return (
      <div className="cv-gencard__run" data-gen-running>
        {run.note || cvText("run.running")}
        {typical && <span className="cv-gencard__typical"> · {typical}</span>}
      </div>
    );
  }
  if (run.queued) return <div className="cv-gencard__run" data-gen-queued>{cvText("run.queued")}</div>;
  if (run.error) return <div className="cv-gencard__run cv-gencard__run--error" data-gen-error>{run.credits ? `${cvText("run.credits")}. ${run.error}` : run.error}</div>;
  return null;
}

// Kinds whose body decides the card's height; the others keep the size they are given.
const FIT_KINDS = new Set(["enhance", "skill", "doc", "upscale", "worldlabs"]);

/** Grows the node to what its body needs, as a change that follows from the board (no undo step of its own). */
function useFitHeight(item: CanvasItem, editor: BoardEditor | undefined) {
  const card = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const root = card.current;
    const body = root?.querySelector<HTMLElement>("[data-gen-body]");
    if (!root || !body || !editor || editor.readOnly() || !FIT_KINDS.has(kindOf(item))) return;
    const short = body.scrollHeight - body.clientHeight;
    if (short <= 1) return;
    // A little slack, so a rounding of the scale leaves no scroll bar behind.
    const next = Math.round((root.clientHeight + short + 4) * scaleOf(item));
    if (Math.abs(next - num(item.h, 0)) <= 1) return;
    const doc = editor.doc();
    editor.board.commit({ ...doc, items: doc.items.map((i) => (i.id === item.id ? { ...i, h: next } : i)) }, { follows: true });
  });
  return card;
}

export function NodeCard({ item, onPatch, items, projectId, editor }: NodeCardProps) {
  const kind = kindOf(item);
  const k = scaleOf(item);
  const w = innerWidth(item);
  const card = useFitHeight(item, editor);
  return (
    <div className={`cv-card cv-card--gen${item.mute === true ? " cv-card--muted" : ""}`} data-gen-kind={kind}>
      <div className="cv-gencard" ref={card} style={{ width: w, height: `${100 / k}%`, transform: `scale(${k})` }}>
        <div className="cv-card__head cv-gencard__head">
          <span className="cv-card__icon">✦</span>
          <span className="cv-card__name" data-gen-title>
            {text(item.name) || (kind === "model" ? modelLabel(item, nodeCatalogue(), cvText("node.title.model")) : cvText(`node.title.${kind}`))}
          </span>
          <HeadExtras item={item} onPatch={onPatch} />
        </div>
        {kind === "prompt" && <PromptText item={item} onPatch={onPatch} items={items} />}
        {kind === "elements" && <ElementsBody item={item} onPatch={onPatch} items={items} projectId={projectId} editor={editor} />}
        {kind === "enhance" && <EnhanceBody item={item} items={items ?? [item]} onPatch={onPatch} editor={editor} />}
        {kind === "skill" && <SkillBody item={item} items={items ?? [item]} onPatch={onPatch} />}
        {kind === "doc" && <DocBody item={item} items={items ?? [item]} onPatch={onPatch} />}
        {kind === "worldlabs" && <WorldLabsBody item={item} items={items ?? [item]} onPatch={onPatch} />}
        {kind === "upscale" && <UpscaleBody item={item} items={items ?? [item]} onPatch={onPatch} editor={editor} />}
        {kind === "model" && <ModelBody item={item} items={items ?? [item]} onPatch={onPatch} editor={editor} />}
        {(kind === "model" || kind === "upscale") && items && <InputPreview node={item} items={items} />}
        {kind === "model" && <VideoJobCard node={item} />}
        {kind === "model" && <TranscriptView node={item} editor={editor} />}
        {(kind === "model" || kind === "upscale") && <NodeResults node={item} onPatch={onPatch} editor={editor} />}
        {(kind === "model" || kind === "upscale" || kind === "enhance") && <RunLine item={item} foot={!!editor && kind !== "enhance"} />}
        {editor && (kind === "model" || kind === "upscale") && <RunFoot item={item} editor={editor} />}
        {editor && kind === "enhance" && <EnhanceFoot item={item} editor={editor} />}
      </div>
      {editor && onPatch && <ResizeHandle item={item} editor={editor} />}
    </div>
  );
}
