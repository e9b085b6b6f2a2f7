// The frame of a node's card: its kind as the title and, for prompt nodes,
// the prompt text. The card is laid out in its own units and scaled by the
// node's `k`; ports are drawn by the wire layer over it.
import { useEffect, useState, type MouseEvent } from "react";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { innerWidth, kindOf, scaleOf, shownResultOf, type GenResult } from "./node";
import { ResultPicture } from "./ResultPicture";
import { typicalLine, useNodeRun } from "../runs/useNodeRun";
import type { BoardEditor } from "../board/editor";
import { EnhanceFoot, RunFoot } from "./RunFoot";
import { openResultMenu } from "./ResultMenu";

export interface NodeCardProps {
  item: CanvasItem;
  /** Absent where nothing may be written. */
  onPatch?: ((id: string, patch: Partial<CanvasItem>) => void) | undefined;
  /** Absent where nothing may be run. */
  editor?: BoardEditor | undefined;
}

function PromptText({ item, onPatch }: NodeCardProps) {
  const stored = text(item.text);
  const [draft, setDraft] = useState(stored);
  useEffect(() => setDraft(stored), [stored]);
  return (
    <textarea
      className="cv-gencard__text"
      data-gen-text
      value={draft}
      readOnly={!onPatch}
      placeholder={cvText("node.prompt_ph")}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={() => {
        if (draft !== stored) onPatch?.(item.id, { text: draft });
      }}
    />
  );
}

/** What a video result says of itself: its length and size. */
export function videoLine(r: GenResult): string {
  const parts = [typeof r.dur === "number" && r.dur > 0 ? cvText("node.video_secs", r.dur.toFixed(1)) : "", typeof r.w === "number" && r.w > 0 && typeof r.h === "number" && r.h > 0 ? `${r.w} × ${r.h}` : ""];
  return ["▶", ...parts.filter((p) => p !== "")].join(" · ");
}

/** The result the node shows of its history (a picture, or a video's line); its menu on a right click. */
function ShownResult({ item, editor }: { item: CanvasItem; editor: BoardEditor | undefined }) {
  const shown = shownResultOf(item);
  if (!shown || (shown.kind && shown.kind !== "image" && shown.kind !== "video")) return null;
  const menu = (e: MouseEvent) => {
    if (!editor) return;
    e.preventDefault();
    e.stopPropagation();
    openResultMenu(editor, item.id, shown.id, { x: e.clientX, y: e.clientY });
  };
  if (shown.kind === "video")
    return (
      <div className="cv-gencard__result cv-gencard__result--video" data-gen-shown={shown.id} onContextMenu={menu}>
        {videoLine(shown)}
      </div>
    );
  return (
    <div className="cv-gencard__result" data-gen-shown={shown.id} onContextMenu={menu}>
      <ResultPicture src={shown.src} />
    </div>
  );
}

/** The run's line on a model node: running, waiting behind another node, or the last error. */
function RunLine({ item }: { item: CanvasItem }) {
  const run = useNodeRun(item.id);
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

export function NodeCard({ item, onPatch, editor }: NodeCardProps) {
  const kind = kindOf(item);
  const k = scaleOf(item);
  const w = innerWidth(item);
  const provider = text(item.provider);
  return (
    <div className={`cv-card cv-card--gen${item.mute === true ? " cv-card--muted" : ""}`} data-gen-kind={kind}>
      <div className="cv-gencard" style={{ width: w, height: `${100 / k}%`, transform: `scale(${k})` }}>
        <div className="cv-card__head cv-gencard__head">
          <span className="cv-card__icon">✦</span>
          <span className="cv-card__name">{text(item.name) || cvText(`node.kind.${kind}`)}</span>
          {kind === "model" && provider && <span className="cv-gencard__badge">{provider}</span>}
        </div>
        {kind === "prompt" && <PromptText item={item} onPatch={onPatch} />}
        {kind !== "prompt" && text(item.text) && <div className="cv-gencard__body">{text(item.text)}</div>}
        {(kind === "model" || kind === "upscale") && <ShownResult item={item} editor={editor} />}
        {(kind === "model" || kind === "upscale" || kind === "enhance") && <RunLine item={item} />}
        {editor && (kind === "model" || kind === "upscale") && <RunFoot item={item} editor={editor} />}
        {editor && kind === "enhance" && <EnhanceFoot item={item} editor={editor} />}
      </div>
    </div>
  );
}
