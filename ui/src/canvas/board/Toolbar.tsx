// The floating toolbar docked to an edge of the board (bottom by default),
// 14 pixels from it and centred along it, upright on the side edges. A
// group shows its last used tool and opens the list of its tools; the grip
// drags the bar to the nearest edge within 120 pixels.
import { useState, type PointerEvent as ReactPointerEvent } from "react";
import { hotkeyLabel } from "../../core/hotkeys";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { useSlice } from "../../core/store/observable";
import { cvText } from "../texts";
import type { BoardEditor } from "./editor";
import { ToolIcon } from "./icons";
import { TOOL_ACTION, TOOLBAR, type ToolGroup, type ToolId } from "./tools";

export type Edge = "bottom" | "top" | "left" | "right";
export const EDGES: readonly Edge[] = ["bottom", "top", "left", "right"];
export const DOCK_REACH = 120;

const readEdge = (): Edge => (EDGES.includes(getUiPrefs().toolbarEdge as Edge) ? (getUiPrefs().toolbarEdge as Edge) : "bottom");

/** The edge nearest to the point among those within 120 pixels of it, or null. */
export function nearestEdge(x: number, y: number, w: number, h: number): Edge | null {
  const dist: [Edge, number][] = [
    ["top", y],
    ["bottom", h - y],
    ["left", x],
    ["right", w - x],
  ];
  const near = dist.filter(([, d]) => d <= DOCK_REACH).sort((a, b) => a[1] - b[1]);
  return near[0]?.[0] ?? null;
}


const tip = (tool: ToolId): string => {
  const key = TOOL_ACTION[tool];
  const label = key ? hotkeyLabel(key) : "";
  return label ? `${cvText(`tool.${tool}`)} · ${label}` : cvText(`tool.${tool}`);
};

function Group({ editor, group, vertical }: { editor: BoardEditor; group: ToolGroup; vertical: boolean }) {
  const tool = useSlice(editor.ui, (s) => s.tool);
  const remembered = useSlice(editor.ui, (s) => s.remembered[group.id]);
  const [open, setOpen] = useState(false);
  const shown = group.tools.includes(tool) ? tool : (remembered ?? group.tools[0]!);
  const on = group.tools.includes(tool);
  return (
    <div className="cv-tbgroup" data-tool-group={group.id} title={group.label ? cvText(group.label) : undefined}>
      <button type="button" className="cv-tb__tool" data-tool={shown} aria-pressed={on} title={tip(shown)} onClick={() => editor.setTool(shown)}>
        <ToolIcon name={shown} />
      </button>
      {group.tools.length > 1 && (
        <button type="button" className="cv-tb__more" aria-expanded={open} onClick={() => setOpen(!open)}>
          {vertical ? "›" : "˄"}
        </button>
      )}
      {open && (
        <div className={`cv-tblist${vertical ? " cv-tblist--side" : ""}`} role="menu">
          {group.tools.map((t) => {
            const key = TOOL_ACTION[t];
            return (
              <button
                key={t}
                type="button"
                role="menuitemradio"
                aria-checked={t === tool}
                data-tool={t}
                aria-pressed={t === tool}
                onClick={() => {
                  setOpen(false);
                  editor.setTool(t);
                }}
              >
                <span className="cv-tblist__icon"><ToolIcon name={t} /></span>
                <span>{cvText(`tool.${t}`)}</span>
                <span className="cv-tblist__key">{key ? hotkeyLabel(key) : ""}</span>
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

export function Toolbar({ editor, workspace, onNodes }: { editor: BoardEditor; workspace: boolean; onNodes?: () => void }) {
  const [edge, setEdge] = useState<Edge>(readEdge);
  const [drop, setDrop] = useState<Edge | null>(null);
  const snap = useSlice(editor.ui, (s) => s.snap);
  const vertical = edge === "left" || edge === "right";
  const grip = (e: ReactPointerEvent<HTMLSpanElement>) => {
    e.preventDefault();
    e.stopPropagation();
    const board = (e.currentTarget.closest("[data-canvas-board]") as HTMLElement | null)?.getBoundingClientRect();
    if (!board) return;
    const el = e.currentTarget;
    el.setPointerCapture(e.pointerId);
    const at = (ev: PointerEvent) => nearestEdge(ev.clientX - board.left, ev.clientY - board.top, board.width, board.height);
    const move = (ev: PointerEvent) => setDrop(at(ev));
    const up = (ev: PointerEvent) => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      const to = at(ev);
      setDrop(null);
      if (!to) return;
      setEdge(to);
      patchUiPrefs({ toolbarEdge: to });
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
  };
  return (
    <>
      {drop && <div className={`cv-dropzone cv-dropzone--${drop}`} data-board-ui />}
      <div className={`cv-tb cv-tb--${edge}`} data-board-ui data-toolbar={edge} onPointerDown={(e) => e.stopPropagation()}>
        <span className="cv-tb__grip" title={cvText("grip_tip")} onPointerDown={grip}>
          <ToolIcon name="grip" />
        </span>
        {TOOLBAR.map((entry, i) => {
          if (entry === "sep") return <span key={i} className="cv-tb__sep" />;
          if (entry === "nodes")
            return (
              <button key={i} type="button" className="cv-tb__nodes" data-nodes-button title={cvText("nodes_tip", hotkeyLabel("canvas.genMenu"))} onClick={onNodes}>
                <ToolIcon name="nodes" /> {vertical ? "" : <span>{cvText("nodes")}</span>}
              </button>
            );
          if (entry === "snap")
            return workspace ? (
              <span key={i} className="cv-tb__end">
                <span className="cv-tb__sep" />
                <button type="button" className="cv-tb__snap" data-snap-switch aria-pressed={snap} title={cvText("snap_tip")} onClick={() => editor.toggleSnap()}>
                  <ToolIcon name="snap" />
                </button>
              </span>
            ) : null;
          return <Group key={entry.id} editor={editor} group={entry} vertical={vertical} />;
        })}
      </div>
    </>
  );
}
