// One card of the graph board: title, status chip, markers, the document
// buttons, the output port and the input slots.
import { memo, type MouseEvent, type DragEvent, useState } from "react";
import { statusInfo } from "../../core/model/statuses";
import { t } from "../../core/texts";
import { AreaDocButton, ROW_DOC_AREAS, type AreaDocAccess } from "../rows/AreaDocButton";
import { type Board, type BoardNode, NOTE_COLOR, NODE_W, SLOT_STEP, SLOT_TOP, nodeHeight, nodeWaits } from "./graphModel";

export interface CardHandlers {
  onCardDown(e: MouseEvent, n: BoardNode): void;
  onPortDown(e: MouseEvent, n: BoardNode): void;
  onSlotDown(e: MouseEvent, n: BoardNode, k: number): void;
  onCardUp(e: MouseEvent, n: BoardNode, slot: number | null): void;
  onOpen(n: BoardNode): void;
  onMenu(e: MouseEvent, n: BoardNode): void;
  onFiles(n: BoardNode, files: File[]): void;
}

export const nodeColor = (n: BoardNode): string => (n.kind === "note" ? NOTE_COLOR : statusInfo(n.status).color);

interface CardProps {
  node: BoardNode;
  board: Board;
  selected: boolean;
  raised: boolean;
  linking: boolean;
  placing: boolean;
  portActive: boolean;
  popped: boolean;
  access: AreaDocAccess | null;
  h: CardHandlers;
}

export const GraphCard = memo(function GraphCard({ node: n, board, selected, raised, linking, placing, portActive, popped, access, h }: CardProps) {
  const [fileOver, setFileOver] = useState(false);
  const colour = nodeColor(n);
  const own = typeof n.record.color === "string" && n.record.color ? n.record.color : null;
  const done = n.status === "done";
  const height = nodeHeight(n);
  const log = Array.isArray(n.record.log) ? n.record.log : [];
  const classes = ["qg-card", n.isGhost && "qg-card--ghost", selected && "qg-card--sel", raised && "qg-card--raised", placing && "qg-card--placing", popped && "qg-card--pop"];
  const leftBorder = n.isGhost || own ? { borderLeft: `${n.isGhost ? "4px double" : "4px solid"} ${own ?? colour}` } : null;
  const drop = (e: DragEvent) => {
    if (n.kind !== "task" || !e.dataTransfer.types.includes("Files")) return;
    e.preventDefault();
    setFileOver(false);
    const files = Array.from(e.dataTransfer.files);
    if (files.length > 0) h.onFiles(n, files);
  };
  return (
    <div
      className={classes.filter(Boolean).join(" ")}
      data-graph-node={n.id}
      data-task-id={n.kind === "task" ? n.refId : undefined}
      data-ghost={n.isGhost ? "" : undefined}
      data-selected={selected ? "" : undefined}
      style={{ left: n.gx, top: n.gy, width: NODE_W, minHeight: height, opacity: done ? 0.8 : undefined, outline: fileOver ? "2px dashed var(--qn-amber)" : undefined, ...leftBorder }}
      onMouseDown={(e) => h.onCardDown(e, n)}
      onMouseUp={(e) => h.onCardUp(e, n, null)}
      onDoubleClick={() => h.onOpen(n)}
      onContextMenu={(e) => h.onMenu(e, n)}
      onDragOver={(e) => {
        if (n.kind === "task" && e.dataTransfer.types.includes("Files")) {
          e.preventDefault();
          setFileOver(true);
        }
      }}
      onDragLeave={() => setFileOver(false)}
      onDrop={drop}
    >
      <div className="qg-card__top">
        <span className={n.kind === "note" ? "qg-dot qg-dot--sq" : "qg-dot"} style={{ background: colour }} />
        <span className={done ? "qg-card__title qg-card__title--done" : "qg-card__title"}>{n.title}</span>
        {n.isGhost && (
          <span className="qg-tag" title={t("graph.instance.tip")}>
            ⧉ INST
          </span>
        )}
      </div>
      <div className="qg-card__sub">
        <span className="qg-chip" style={{ color: n.kind === "note" ? NOTE_COLOR : colour }}>
          {n.isGhost ? t("graph.instance") : ""}
          {n.kind === "note" ? t("kind.note_lc") : statusInfo(n.status).label}
        </span>
        <span className="qg-card__line">{n.sub}</span>
      </div>
      <div className="qg-card__marks">
        {n.kind === "task" && done && log.length === 0 && <span title={t("task.no_time_short")}>⏱</span>}
        {n.record.meeting === true && <span title={t("task.call_short.tip")}>📞</span>}
        {n.record.gcalImported === true && <span title={t("task.from_gcal.tip")}>⇩</span>}
        {!n.isGhost && access && ROW_DOC_AREAS.map((area) => <AreaDocButton key={area} kind={n.kind} objectId={n.refId} area={area} access={access} size={13} />)}
        {nodeWaits(board, n) && <span className="qg-waits">{t("graph.waiting_inputs")}</span>}
      </div>
      <span
        className={portActive ? "qg-port qg-port--on" : "qg-port"}
        data-graph-port={n.id}
        style={{ top: height / 2, background: portActive ? "var(--qn-amber)" : colour }}
        title={t("graph.drag_link.tip")}
        onMouseDown={(e) => h.onPortDown(e, n)}
      />
      {[...n.deps, null].map((d, k) => {
        const input = d ? board.map.get(d) : undefined;
        const ready = input && (input.kind === "note" || input.status === "done");
        return (
          <span
            key={`${d ?? "free"}-${k}`}
            className={["qg-slot", input ? "qg-slot--on" : "qg-slot--free", ready && "qg-slot--ready", linking && "qg-slot--target"].filter(Boolean).join(" ")}
            data-graph-slot={`${n.id}#${k}`}
            style={{ top: SLOT_TOP + k * SLOT_STEP }}
            title={input ? t("graph.input_of", { v0: input.title }) : t("graph.drag_source.tip")}
            onMouseDown={(e) => h.onSlotDown(e, n, k)}
            onMouseUp={(e) => h.onCardUp(e, n, k)}
          />
        );
      })}
    </div>
  );
});
