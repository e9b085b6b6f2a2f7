// Smaller pieces of the graph board: the Add menu of off-board items, the
// legend, the minimap and the rename dialog.
import { memo, useMemo, useRef, useState, type MouseEvent } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { statusInfo, statusMenu, taskStatusOf } from "../../core/model/statuses";
import { t } from "../../core/texts";
import { type Board, type Pt, NOTE_COLOR, nodeHeight, NODE_W } from "./graphModel";
import { boundsOf, cardBox, frameBox, offBoardItems } from "./graphFrames";
import type { View } from "./graphLayout";
import type { NoteTabType } from "../graphEdits";

type OffItem = { kind: "task" | "note"; record: Rec };

export function AddMenu({ data, board, onClose, onPlace, onCreate, onItemMenu, onDeleteMany }: {
  data: KestrixDocument;
  board: Board;
  onClose(): void;
  onPlace(items: OffItem[]): void;
  onCreate(kind: "task" | NoteTabType): void;
  onItemMenu(e: MouseEvent, item: OffItem): void;
  onDeleteMany(items: OffItem[]): void;
}) {
  const items = useMemo(() => offBoardItems(data, board.projects), [data, board.projects]);
  const [ticks, setTicks] = useState<Set<string>>(new Set());
  const ticked = items.filter((i) => ticks.has(String(i.record.id)));
  const toggle = (id: string) => setTicks((s) => {
    const next = new Set(s);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  });
  const project = (r: Rec) => data.projects.find((p) => p.id === r.projectId);
  return (
    <div className="qg-add" data-graph-add-menu onMouseDown={(e) => e.stopPropagation()}>
      <div className="qg-add__head">
        <span>{ticks.size > 0 ? t("common.selected_n", { v0: ticks.size }) : items.length > 0 ? t("graph.not_on_board") : t("graph.all_on_board")}</span>
        {items.length > 0 && (
          <button type="button" className="qg-link-btn" onClick={() => setTicks(ticks.size === items.length ? new Set() : new Set(items.map((i) => String(i.record.id))))}>
            {ticks.size === items.length ? t("common.deselect") : t("common.all_lc")}
          </button>
        )}
      </div>
      <div className="qg-add__list">
        {items.map((it) => {
          const id = String(it.record.id);
          const colour = it.kind === "note" ? NOTE_COLOR : String(it.record.color || project(it.record)?.color || "var(--qn-dim)");
          const tabs = Array.isArray(it.record.tabs) ? it.record.tabs.length : 0;
          return (
            <div
              key={id}
              className="qg-add__row"
              data-graph-add-item={id}
              title={t("graph.add.tip")}
              onClick={(e) => {
                if (e.shiftKey || ticks.size > 0) toggle(id);
                else {
                  onPlace([it]);
                  onClose();
                }
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                if (e.shiftKey || ticks.size > 0) return;
                onItemMenu(e, it);
              }}
            >
              <input type="checkbox" checked={ticks.has(id)} onClick={(e) => e.stopPropagation()} onChange={() => toggle(id)} />
              <span className={it.kind === "note" ? "qg-dot qg-dot--sq" : "qg-dot"} style={{ background: colour }} />
              <span className="qg-add__title">{String(it.record.title ?? "") || t("common.untitled")}</span>
              <span className="qg-add__sub">{it.kind === "task" ? statusInfo(taskStatusOf(it.record)).label : t("page.count_short", { v0: tabs })}</span>
            </div>
          );
        })}
      </div>
      {ticked.length > 0 && (
        <div className="qg-add__actions">
          <button
            type="button"
            className="qm-btn qm-btn--accent"
            data-graph-add-place
            onClick={() => {
              onPlace(ticked);
              setTicks(new Set());
              onClose();
            }}
          >
            {t("graph.to_board")}
          </button>
          <button type="button" className="qm-btn qm-btn--danger" onClick={() => onDeleteMany(ticked)}>
            {t("common.delete")} · {t("common.n_items", { v0: ticked.length })}
          </button>
        </div>
      )}
      <div className="qg-add__create">
        <button type="button" className="qm-btn" onClick={() => onCreate("task")}>
          {t("task.add")}
        </button>
        <button type="button" className="qm-btn" onClick={() => onCreate("text")}>
          {t("proj.add_note")}
        </button>
        <button type="button" className="qm-btn" onClick={() => onCreate("canvas")}>
          {t("proj.add_canvas")}
        </button>
      </div>
    </div>
  );
}

export function GraphLegend() {
  const statuses = statusMenu("todo");
  return (
    <div className="qg-legend" onMouseDown={(e) => e.stopPropagation()}>
      <span>
        <i className="qg-legend__line qg-legend__line--ready" />
        {t("graph.legend.ready")}
      </span>
      <span>
        <i className="qg-legend__line qg-legend__line--waits" />
        {t("graph.legend.waits")}
      </span>
      {statuses.map((s) => (
        <span key={s.id}>
          <i className="qg-dot" style={{ background: s.color }} />
          {s.label}
        </span>
      ))}
      <span>
        <i className="qg-dot qg-dot--sq" style={{ background: NOTE_COLOR }} />
        {t("kind.note_lc")}
      </span>
    </div>
  );
}

const MINI_W = 180;
const MINI_H = 116;

export function GraphMinimap({ board, view, width, height, onCentre }: { board: Board; view: View; width: number; height: number; onCentre(p: Pt): void }) {
  const held = useRef(false);
  const visible = { x: -view.x / view.k, y: -view.y / view.k, w: width / view.k, h: height / view.k };
  const cards = board.nodes.map(cardBox);
  const all = boundsOf([...cards, ...board.frames.map(frameBox), visible])!;
  const b = { x: all.x - 40, y: all.y - 40, w: all.w + 80, h: all.h + 80 };
  const s = Math.min(MINI_W / b.w, MINI_H / b.h);
  const ox = (MINI_W - b.w * s) / 2;
  const oy = (MINI_H - b.h * s) / 2;
  const X = (x: number) => ox + (x - b.x) * s;
  const Y = (y: number) => oy + (y - b.y) * s;
  const go = (e: MouseEvent) => {
    const box = (e.currentTarget as SVGElement).getBoundingClientRect();
    onCentre({ x: (e.clientX - box.left - ox) / s + b.x, y: (e.clientY - box.top - oy) / s + b.y });
  };
  return (
    <svg
      className="qg-minimap"
      width={MINI_W}
      height={MINI_H}
      data-graph-minimap
      onMouseDown={(e) => {
        e.stopPropagation();
        held.current = true;
        go(e);
      }}
      onMouseMove={(e) => held.current && e.buttons === 1 && go(e)}
      onMouseUp={() => (held.current = false)}
      onMouseLeave={() => (held.current = false)}
    >
      <title>{t("graph.minimap")}</title>
      <g transform={`translate(${ox - b.x * s} ${oy - b.y * s}) scale(${s})`}>
        <MiniItems board={board} min={Math.ceil(2 / s / 8) * 8} />
      </g>
      <rect x={X(visible.x)} y={Y(visible.y)} width={Math.max(2, visible.w * s)} height={Math.max(2, visible.h * s)} className="qg-minimap__view" />
    </svg>
  );
}

// The cards of the minimap in board units: panning moves only their group (their least size steps by 8 units so it seldom changes).
const MiniItems = memo(function MiniItems({ board, min }: { board: Board; min: number }) {
  return (
    <>
      {board.frames.map((f) => {
        const r = frameBox(f);
        return <rect key={String(f.id)} x={r.x} y={r.y} width={Math.max(min, r.w)} height={Math.max(min, r.h)} className="qg-minimap__frame" vectorEffect="non-scaling-stroke" />;
      })}
      {board.nodes.map((n) => (
        <rect
          key={n.id}
          x={n.gx}
          y={n.gy}
          width={Math.max(min, NODE_W)}
          height={Math.max(min, nodeHeight(n))}
          fill={n.kind === "note" ? "var(--qn-muted)" : statusInfo(n.status).color}
        />
      ))}
    </>
  );
});

export function RenameDialog({ title, onSave, onClose }: { title: string; onSave(title: string): void; onClose(): void }) {
  const [text, setText] = useState(title);
  const cancelled = useRef(false);
  return (
    <div className="qg-overlay" onMouseDown={onClose}>
      <div className="qg-dialog qg-dialog--small" data-graph-rename onMouseDown={(e) => e.stopPropagation()}>
        <label>
          {t("common.new_name")}
          <input
            autoFocus
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") (e.target as HTMLInputElement).blur();
              if (e.key === "Escape") {
                cancelled.current = true;
                onClose();
              }
            }}
            onBlur={() => {
              if (!cancelled.current && text.trim()) onSave(text.trim());
              onClose();
            }}
          />
        </label>
        <p className="qg-hint">{t("rename.tip")}</p>
      </div>
    </div>
  );
}
