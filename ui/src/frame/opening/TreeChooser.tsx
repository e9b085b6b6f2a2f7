// Choosing where a document lives in the tree, as a list or as a graph:
// directions, their projects, the tasks and notes in them and the pages of
// the area's kind below those.
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactElement, type WheelEvent } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t, translate } from "../../core/texts";
import { layoutGraph, NODE_H, NODE_W, START_CAMERA, zoomAt, type Camera, type GraphNode } from "./treeGraph";
import "./opening.css";

export type TreeKind = "direction" | "project" | "task" | "note" | "doc";
export interface TreeNode extends GraphNode {
  kind: TreeKind;
  label: string;
  /** For a document: its owner and page. */
  owner?: { kind: "task" | "note"; id: string };
  children: TreeNode[];
}

export type TreeChoice = { open: TreeNode } | { scope: string | null; target: { kind: "task" | "note"; id: string } | null; name: string };

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const idOf = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const collator = new Intl.Collator("ru", { sensitivity: "base", numeric: true });
const tabsOf = (r: Rec): Rec[] => (Array.isArray(r.tabs) ? (r.tabs as Rec[]) : []);

/** The tree of directions, projects, their tasks and notes with pages of the kind, and those pages. */
export function buildTree(doc: KestrixDocument, need: string): TreeNode[] {
  const docs = (owner: Rec, kind: "task" | "note"): TreeNode[] =>
    tabsOf(owner)
      .filter((x) => x.type === need)
      .map((x) => ({ id: `doc:${idOf(x.id)}`, kind: "doc", label: text(x.name), owner: { kind, id: idOf(owner.id) }, children: [] }));
  const inProject = (pid: string): TreeNode[] => [
    ...doc.tasks
      .filter((x) => idOf(x.projectId) === pid)
      .sort((a, b) => collator.compare(text(a.title), text(b.title)))
      .map((x): TreeNode => ({ id: `task:${idOf(x.id)}`, kind: "task", label: text(x.title), children: docs(x, "task") })),
    ...doc.notes
      .filter((x) => idOf(x.projectId) === pid && tabsOf(x).some((p) => p.type === need))
      .map((x): TreeNode => ({ id: `note:${idOf(x.id)}`, kind: "note", label: text(x.title), children: docs(x, "note") })),
  ];
  return doc.projects
    .filter((p) => !idOf(p.parentId))
    .map((d) => ({
      id: `direction:${idOf(d.id)}`,
      kind: "direction" as const,
      label: text(d.name),
      children: [
        ...doc.projects
          .filter((p) => idOf(p.parentId) === idOf(d.id))
          .map((p): TreeNode => ({ id: `project:${idOf(p.id)}`, kind: "project", label: text(p.name), children: inProject(idOf(p.id)) })),
        ...inProject(idOf(d.id)),
      ],
    }));
}

/** Branches whose names hold the text, with the way to them. */
export function filterTree(nodes: readonly TreeNode[], q: string): TreeNode[] {
  if (q.trim() === "") return [...nodes];
  const needle = q.trim().toLowerCase();
  return nodes.flatMap((n) => {
    if (n.label.toLowerCase().includes(needle)) return [n];
    const kids = filterTree(n.children, q);
    return kids.length > 0 ? [{ ...n, children: kids }] : [];
  });
}

export interface TreeChooserProps {
  doc: KestrixDocument;
  need: string;
  word: string;
  onChoose: (choice: TreeChoice) => void;
  onClose: () => void;
}

const ICON: Record<TreeKind, string> = { direction: "◆", project: "▣", task: "☑", note: "📝", doc: "▢" };

export function TreeChooser({ doc, need, word, onChoose, onClose }: TreeChooserProps) {
  const [view, setView] = useState<"list" | "graph">("list");
  const [search, setSearch] = useState("");
  const [folded, setFolded] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<TreeNode | null>(null);
  const [cam, setCam] = useState<Camera>(START_CAMERA);
  const pan = useRef<{ x: number; y: number } | null>(null);
  const tree = useMemo(() => buildTree(doc, need), [doc, need]);
  const shown = useMemo(() => filterTree(tree, search), [tree, search]);
  const graph = useMemo(() => layoutGraph(tree), [tree]);
  const byId = useMemo(() => {
    const m = new Map<string, TreeNode>();
    const walk = (ns: readonly TreeNode[]) => ns.forEach((n) => (m.set(n.id, n), walk(n.children)));
    walk(tree);
    return m;
  }, [tree]);

  const act = (node: TreeNode | null = selected) => {
    if (!node) return;
    if (node.kind === "doc") return onChoose({ open: node });
    const id = node.id.slice(node.id.indexOf(":") + 1);
    if (node.kind === "direction" || node.kind === "project") onChoose({ scope: id, target: null, name: node.label });
    else onChoose({ scope: null, target: { kind: node.kind, id }, name: word });
  };
  const actRef = useRef(act);
  actRef.current = act;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
      else if (e.key === "Enter") actRef.current();
      else return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const rows = (nodes: readonly TreeNode[], depth: number): ReactElement[] =>
    nodes.flatMap((n) => {
      const open = search.trim() !== "" || !folded.has(n.id);
      return [
        <div
          key={n.id}
          className={`qn-tc__row${selected?.id === n.id ? " on" : ""}`}
          style={{ paddingLeft: 10 + depth * 16 }}
          data-tc-node={n.id}
          onClick={() => setSelected(n)}
          onDoubleClick={() => n.kind === "doc" && act(n)}
        >
          <span
            className="qn-tc__twist"
            onClick={(e) => {
              e.stopPropagation();
              setFolded((s) => {
                const next = new Set(s);
                if (next.has(n.id)) next.delete(n.id);
                else next.add(n.id);
                return next;
              });
            }}
          >
            {n.children.length > 0 ? (open ? "▾" : "▸") : ""}
          </span>
          <span className="qn-tc__icon">{ICON[n.kind]}</span>
          <span>{n.label || t("common.untitled")}</span>
        </div>,
        ...(open ? rows(n.children, depth + 1) : []),
      ];
    });

  const onWheel = (e: WheelEvent) => {
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    if (e.ctrlKey || e.metaKey) setCam((c) => zoomAt(c, e.clientX - box.left, e.clientY - box.top, e.deltaY < 0));
    else setCam((c) => ({ ...c, x: c.x - e.deltaX, y: c.y - e.deltaY }));
  };
  const onDown = (e: ReactMouseEvent) => {
    if (e.button === 1 || e.button === 2) pan.current = { x: e.clientX, y: e.clientY };
  };
  const onMove = (e: ReactMouseEvent) => {
    const p = pan.current;
    if (!p) return;
    setCam((c) => ({ ...c, x: c.x + e.clientX - p.x, y: c.y + e.clientY - p.y }));
    pan.current = { x: e.clientX, y: e.clientY };
  };

  const label = selected ? (selected.kind === "doc" ? translate("common.open_quoted", { v0: selected.label }) : translate("common.create_in", { v0: selected.label })) : t("tree.pick_prompt");
  return (
    <div className="qn-tc" data-tree-chooser onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="qn-tc__box" role="dialog" aria-modal="true">
        <header className="qn-tc__head">
          <div>
            <div className="qn-modal__title">{t("proj.from_tree")}</div>
            <div className="qn-modal__subtitle">{translate("tree.pick_hint", { v0: word.toLowerCase() })}</div>
          </div>
          <div className="qn-pset__seg qn-tc__views">
            <button type="button" className={view === "list" ? "on" : ""} data-tc-view="list" onClick={() => setView("list")}>
              {t("view.list")}
            </button>
            <button type="button" className={view === "graph" ? "on" : ""} data-tc-view="graph" onClick={() => setView("graph")}>
              {t("nav.graph")}
            </button>
          </div>
        </header>
        {tree.length === 0 ? (
          <div className="qn-tc__none">
            <b>{t("tree.no_directions")}</b>
            <p className="qn-ps__note">{t("tree.no_directions.hint")}</p>
          </div>
        ) : view === "list" ? (
          <div className="qn-tc__list">
            <input className="qn-dp__search" placeholder={t("tree.search")} value={search} onChange={(e) => setSearch(e.target.value)} />
            {rows(shown, 0)}
          </div>
        ) : (
          <div className="qn-tc__graph" data-tc-graph onWheel={onWheel} onMouseDown={onDown} onMouseMove={onMove} onMouseUp={() => (pan.current = null)} onContextMenu={(e) => e.preventDefault()}>
            <svg width="100%" height="100%">
              <g transform={`translate(${cam.x} ${cam.y}) scale(${cam.scale})`}>
                {graph.links.map((l) => (
                  <path key={`${l.from}>${l.to}`} d={l.d} className="qn-tc__link" />
                ))}
                {graph.nodes.map((n) => {
                  const node = byId.get(n.id)!;
                  return (
                    <g key={n.id} transform={`translate(${n.x} ${n.y})`} data-tc-gnode={n.id} onClick={() => setSelected(node)} onDoubleClick={() => node.kind === "doc" && act(node)}>
                      <rect width={NODE_W} height={NODE_H} rx={8} className={`qn-tc__node qn-tc__node--${node.kind}${selected?.id === n.id ? " on" : ""}`} />
                      <text x={12} y={NODE_H / 2 + 4} className="qn-tc__label">
                        {ICON[node.kind]} {(node.label || t("common.untitled")).slice(0, 20)}
                      </text>
                    </g>
                  );
                })}
              </g>
            </svg>
            <span className="qn-tc__hint">{t("graph.camera_hint")}</span>
          </div>
        )}
        <footer className="qn-tc__foot">
          <span className="qn-ps__note">{label}</span>
          <span className="qn-np__spacer" />
          <button type="button" className="qn-ps__btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="qn-ps__btn qn-ps__btn--main" disabled={!selected} data-tc-act onClick={() => act()}>
            {selected?.kind === "doc" ? t("common.open") : t("common.create")}
          </button>
        </footer>
      </div>
    </div>
  );
}
