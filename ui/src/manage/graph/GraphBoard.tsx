// The project map: cards of the filtered project and its children on an
// infinite board, links between them, frames and instances. Every document
// change goes through the root's graph handlers; the board keeps its own
// undo history, which never reaches the area's.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { todayKey } from "../../core/days";
import { classifyWheel } from "../../core/wheel";
import { boardCursors, hotkeyMatches, isEditableTarget, confirmDialog, playBlip } from "../../frame";
import { uid } from "../../core/model/uid";
import type { MenuItem } from "../AreaMenu";
import type { AreaDocAccess } from "../rows/AreaDocButton";
import type { CapacityOf } from "../../core/model/schedule";
import type { NoteTabType } from "../graphEdits";
import type { GraphOps } from "./graphOps";
import { type Board, type BoardNode, type Link, type Pt, boardLinks, buildBoard, inputWaits, linkPath, linkPolyline } from "./graphModel";
import { type NodePatch, addPointPatch, linkPatch, movePointsPatches, pointAddress, removePointsPatches, unlinkPatch } from "./boardEdits";
import { BoardHistory, DATE_KEYS, boardSnapshot, snapshotChange, splitPatches } from "./boardHistory";
import {
  type ClipEntry,
  FRAME_COLORS,
  boundsOf,
  cardBox,
  clipOf,
  frameBox,
  freeSpot,
  moveFrame,
  newInstances,
  offBoardItems,
  overlaps,
  placementAt,
  removeFromBoard,
  resizeFrame,
  wrapFrame,
} from "./graphFrames";
import { type View, clampZoom, detourRouting, fitStep, fitView, insertIntoLink, knifeCut, separateGroups, stageLayout } from "./graphLayout";
import { GraphCard, type CardHandlers } from "./GraphCard";
import { AddMenu, GraphLegend, GraphMinimap, RenameDialog } from "./GraphParts";
import { GraphSchedulePlanner } from "./GraphSchedulePlanner";
import { projectFullName } from "../../core/model/projectTree";
import "./graph.css";

export interface GraphBoardProps {
  data: KestrixDocument;
  filterProject: string | null;
  inHeader: boolean;
  capacityOf: CapacityOf;
  docAccess: AreaDocAccess | null;
  graph: GraphOps;
  onToggleDone(id: string): void;
  onUpdateTask(id: string, patch: Rec): void;
  onUpdateNote(id: string, patch: Rec): void;
  onCreateTask(fields: Rec): string | null;
  onLogTime(id: string, hours: string, comment: string): boolean;
  onOpenTask(id: string): void;
  onOpenNote(id: string): void;
  onSetFilter(id: string): void;
  onMode(): void;
  onAttachFiles(id: string, files: File[]): void;
  openMenu(x: number, y: number, items: MenuItem[]): void;
}

const START: View = { x: 40, y: 40, k: 1 };
const EDGE = 60;
const EDGE_STEP = 13;

type Drag =
  | { kind: "pan"; sx: number; sy: number; ox: number; oy: number }
  | { kind: "marquee"; a: Pt; b: Pt; shift: boolean }
  | { kind: "nodes"; ids: string[]; at: Pt; snap: string; dx: number; dy: number }
  | { kind: "points"; at: Pt; snap: string; dx: number; dy: number }
  | { kind: "frame"; frame: Rec; at: Pt; snap: string; dx: number; dy: number }
  | { kind: "resize"; frame: Rec; moved: Rec | null }
  | { kind: "link"; from: string; asInput: boolean; at: Pt; cur: Pt; right: boolean }
  | { kind: "knife"; a: Pt; b: Pt }
  | { kind: "minimap" };

interface Placing {
  ids: string[];
  offsets: Pt[];
  start: Pt | null;
  cur: Pt | null;
}

interface Temp {
  nodes?: Map<string, Pt>;
  frames?: Rec[];
  points?: { dx: number; dy: number };
}

function shownBoard(board: Board, temp: Temp, points: readonly string[]): Board {
  if (!temp.nodes && !temp.frames && !temp.points) return board;
  const moved = temp.points && points.length > 0 ? new Map(movePointsPatches(board, points, temp.points.dx, temp.points.dy).map((p) => [p.id, p.routes!])) : null;
  const nodes = board.nodes.map((n) => {
    const p = temp.nodes?.get(n.id);
    const routes = moved?.get(n.id);
    return p || routes ? { ...n, ...(p ? { gx: p.x, gy: p.y } : {}), ...(routes ? { routes } : {}) } : n;
  });
  return { ...board, nodes, map: new Map(nodes.map((n) => [n.id, n])), frames: temp.frames ? temp.frames.filter((f) => board.projects.has(String(f.projectId ?? ""))) : board.frames };
}

const boardHeight = () => Math.max(460, window.innerHeight - 260);

export function GraphBoard(props: GraphBoardProps) {
  const { data, filterProject, graph } = props;
  const board = useMemo(() => buildBoard(data, filterProject), [data, filterProject]);
  const [view, setView] = useState<View>(START);
  const [sel, setSel] = useState<string[]>([]);
  const [pts, setPts] = useState<string[]>([]);
  const [temp, setTemp] = useState<Temp>({});
  const [marquee, setMarquee] = useState<{ a: Pt; b: Pt } | null>(null);
  const [line, setLine] = useState<{ a: Pt; b: Pt; knife: boolean } | null>(null);
  const [linkFrom, setLinkFrom] = useState<string | null>(null);
  const [placing, setPlacing] = useState<Placing | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [rename, setRename] = useState<BoardNode | null>(null);
  const [planOpen, setPlanOpen] = useState(false);
  const [arranging, setArranging] = useState(false);
  const [pop, setPop] = useState<{ at: number; known: Set<string> } | null>(null);
  // Until the board is measured (and while it is hidden) the window's width stands in, so the
  // first render draws only what is near the view, never the whole board.
  const [size, setSize] = useState({ w: window.innerWidth, h: boardHeight() });
  const [, setTick] = useState(0);
  const history = useRef(new BoardHistory());
  const clip = useRef<ClipEntry[]>([]);
  const drag = useRef<Drag | null>(null);
  const host = useRef<HTMLDivElement>(null);
  const fitAnim = useRef(0);
  const suppressMenu = useRef(false);
  const pointer = useRef<Pt>({ x: 0, y: 0 });
  const shown = useMemo(() => shownBoard(board, temp, pts), [board, temp, pts]);
  const live = useRef({ data, board, view, sel, pts, placing, props });
  live.current = { data, board, view, sel, pts, placing, props };

  // Pans and zooms from the pointer and the wheel come faster than frames: they are gathered
  // and drawn once per frame. `asked` is the latest view asked for, drawn or not yet, so a
  // move between a frame and the render it starts builds on it and is never lost.
  const asked = useRef<View>(START);
  const viewFrame = useRef(0);
  const currentView = useCallback((): View => asked.current, []);
  const showView = useCallback((v: View) => {
    cancelAnimationFrame(viewFrame.current);
    viewFrame.current = 0;
    asked.current = v;
    setView(v);
  }, []);
  const moveView = useCallback((next: (v: View) => View) => {
    asked.current = next(asked.current);
    if (viewFrame.current) return;
    viewFrame.current = requestAnimationFrame(() => {
      viewFrame.current = 0;
      setView(asked.current);
    });
  }, []);
  useEffect(() => () => cancelAnimationFrame(viewFrame.current), []);

  // Screen to board units.
  const toBoard = useCallback((cx: number, cy: number): Pt => {
    const box = host.current?.getBoundingClientRect();
    const v = currentView();
    return { x: (cx - (box?.left ?? 0) - v.x) / v.k, y: (cy - (box?.top ?? 0) - v.y) / v.k };
  }, [currentView]);

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const measure = () => setSize({ w: el.clientWidth || window.innerWidth, h: boardHeight() });
    measure();
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    ro?.observe(el);
    window.addEventListener("resize", measure);
    return () => {
      ro?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, []);

  const snapshot = useCallback((dated: readonly string[] = []) => boardSnapshot(live.current.data, live.current.board, dated), []);
  const push = useCallback(
    (snap?: string) => {
      history.current.push(snap ?? snapshot());
      setTick((n) => n + 1);
    },
    [snapshot],
  );
  const apply = useCallback(
    (patches: readonly NodePatch[], extra: { frames?: Rec[]; ghosts?: Rec[] } = {}) => {
      const { data: d, board: b } = live.current;
      graph.applyGraph(splitPatches(d, b, patches, extra));
    },
    [graph],
  );
  const restore = useCallback(
    (which: "undo" | "redo") => {
      // The current state keeps the dates of whatever the entry brings back, so redo of a schedule works too.
      const peekDated = (text: string | null) => (text ? (JSON.parse(text).tasks as Rec[]).filter((x) => DATE_KEYS.some((k) => k in x)).map((x) => String(x.id)) : []);
      const h = history.current;
      const next = which === "undo" ? h.peekUndo() : h.peekRedo();
      if (next === null) return;
      const current = snapshot(peekDated(next));
      const text = which === "undo" ? h.undo(current) : h.redo(current);
      if (text === null) return;
      graph.applyGraph(snapshotChange(text));
      setSel([]);
      setTick((n) => n + 1);
    },
    [graph, snapshot],
  );

  const visibleCentre = useCallback((): Pt => {
    const v = currentView();
    const el = host.current;
    return { x: ((el?.clientWidth ?? 800) / 2 - v.x) / v.k, y: ((el?.clientHeight ?? 500) / 2 - v.y) / v.k };
  }, [currentView]);

  const fitTo = useCallback((nodes: readonly BoardNode[]) => {
    const box = boundsOf(nodes.map(cardBox));
    const el = host.current;
    if (!box || !el) return;
    const to = fitView(box, el.clientWidth, el.clientHeight);
    const from = currentView();
    cancelAnimationFrame(fitAnim.current);
    const t0 = performance.now();
    const step = () => {
      const elapsed = performance.now() - t0;
      showView(fitStep(from, to, elapsed));
      if (elapsed < 380) fitAnim.current = requestAnimationFrame(step);
    };
    fitAnim.current = requestAnimationFrame(step);
  }, [currentView, showView]);
  useEffect(() => () => cancelAnimationFrame(fitAnim.current), []);

  // Sub-project groups that overlap are pulled apart when the board opens on a project.
  useEffect(() => {
    const { board: b, data: d } = live.current;
    const out = separateGroups(b, d.frames);
    if (!out) return;
    push();
    apply(out.patches, out.frames ? { frames: out.frames } : {});
  }, [filterProject]); // eslint-disable-line react-hooks/exhaustive-deps

  const removeCards = useCallback(
    (ids: readonly string[]) => {
      if (ids.length === 0) return;
      push();
      graph.applyGraph(removeFromBoard(live.current.data, ids));
      setSel([]);
    },
    [graph, push],
  );

  const wrap = useCallback(() => {
    const { board: b, sel: s } = live.current;
    push();
    const cards = b.nodes.filter((n) => s.includes(n.id));
    const frame = wrapFrame(cards, filterProject, toBoardFromHost({ x: 60, y: 80 }, currentView()));
    graph.setFrames([...live.current.data.frames, frame]);
  }, [currentView, filterProject, graph, push]);

  const startPlacing = useCallback(
    (entries: ClipEntry[]) => {
      if (entries.length === 0) return;
      const made = newInstances(entries, filterProject);
      graph.setGhosts([...live.current.data.ghosts, ...made.ghosts]);
      const ids = made.ghosts.map((g) => String(g.id));
      setSel(ids);
      setPlacing({ ids, offsets: made.offsets, start: null, cur: null });
    },
    [filterProject, graph],
  );
  const cancelPlacing = useCallback(() => {
    const p = live.current.placing;
    if (!p) return;
    const gone = new Set(p.ids);
    graph.setGhosts(live.current.data.ghosts.filter((g) => !gone.has(String(g.id))));
    setPlacing(null);
    setTemp({});
    setSel([]);
  }, [graph]);
  const endPlacing = useCallback(() => {
    const p = live.current.placing;
    if (!p) return;
    if (p.cur && p.start && (p.cur.x !== p.start.x || p.cur.y !== p.start.y)) {
      push();
      const at = placementAt(p.cur, p.offsets);
      apply(p.ids.map((id, i) => ({ id, gx: at[i]!.x, gy: at[i]!.y })));
    }
    setPlacing(null);
    setTemp({});
  }, [apply, push]);

  const createAt = useCallback(
    (kind: "task" | NoteTabType, gx: number, gy: number, link: { node: string; asInput: boolean } | null) => {
      push();
      const before = new Set(live.current.board.nodes.map((n) => n.id));
      if (link?.asInput) graph.createAsInput(kind, link.node, { gx, gy }, filterProject);
      else if (kind === "task") props.onCreateTask({ gx, gy, title: t("proj.new_stage"), deps: link ? [link.node] : [], projectId: filterProject });
      else {
        const title = t(kind === "canvas" ? "area.canvas" : kind === "files" ? "proj.materials" : "kind.note");
        graph.createNote(kind, { gx, gy, title, deps: link ? [link.node] : [], projectId: filterProject });
      }
      setPop({ at: performance.now(), known: before });
    },
    [filterProject, graph, props, push],
  );

  const openCreationMenu = useCallback(
    (cx: number, cy: number, at: Pt, link: { node: string; asInput: boolean } | null) => {
      const box = host.current?.getBoundingClientRect();
      const left = box ? Math.min(cx, box.left + box.width - 210) : cx;
      const place = link ? (link.asInput ? { x: at.x - 190, y: at.y - 30 } : { x: at.x, y: at.y - 30 }) : { x: at.x - 95, y: at.y - 30 };
      const gx = Math.round(place.x);
      const gy = Math.round(place.y);
      const head = link ? (link.asInput ? "graph.create_input" : "graph.create_link") : "graph.add_to_board";
      const item = (label: string, kind: "task" | NoteTabType): MenuItem => ({ label: t(label), act: () => createAt(kind, gx, gy, link) });
      props.openMenu(left, cy, [
        { kind: "head", label: t(head) },
        item("graph.new_task", "task"),
        item("graph.new_note", "text"),
        item("graph.new_canvas", "canvas"),
        item("graph.new_files", "files"),
        { kind: "sep" },
        { label: t("common.cancel"), act: () => undefined },
      ]);
    },
    [createAt, props],
  );

  const askDeleteForever = useCallback(
    async (items: { kind: "task" | "note"; id: string; title: string }[]) => {
      if (items.length === 0) return;
      const many = items.length > 1;
      const first = items[0]!;
      const ok = await confirmDialog({
        title: many ? t("trash.purge_n", { v0: items.length }) : t("trash.purge_one", { v0: first.title }),
        message: `${t(many ? "trash.purge.tasks" : first.kind === "task" ? "trash.purge.task" : "trash.purge.note")} ${t("common.irreversible")}`,
        confirmLabel: t("common.yes_delete"),
        cancelLabel: t("common.cancel"),
        tone: "danger",
      });
      if (ok) graph.deleteNodes(items.map((i) => i.id), many);
    },
    [graph],
  );

  const nodeMenu = useCallback(
    (e: ReactMouseEvent, n: BoardNode) => {
      e.preventDefault();
      e.stopPropagation();
      if (suppressMenu.current) {
        suppressMenu.current = false;
        return;
      }
      const s = live.current.sel.includes(n.id) ? live.current.sel : [n.id];
      setSel(s);
      const items: MenuItem[] = [{ label: t("common.open"), act: () => (n.kind === "task" ? props.onOpenTask(n.refId) : props.onOpenNote(n.refId)) }];
      if (n.kind === "task") {
        items.push({
          kind: "statuses",
          current: n.status,
          act: (id) => {
            if (id === "done") {
              if (n.record.done === true) props.onUpdateTask(n.refId, { status: "done" });
              else props.onToggleDone(n.refId);
            } else props.onUpdateTask(n.refId, { status: id, done: false, doneAt: null });
          },
        });
        items.push({ kind: "timelog", save: (hours, comment) => props.onLogTime(n.refId, hours, comment) });
      }
      items.push({ kind: "sep" });
      items.push({ label: s.length > 1 ? t("graph.frame.wrap_n", { v0: s.length }) : t("graph.frame.wrap"), act: wrap });
      items.push({
        label: t("graph.make_instance"),
        act: () => {
          push();
          const spot = freeSpot(live.current.board.nodes, visibleCentre());
          graph.setGhosts([...live.current.data.ghosts, { id: uid(), projectId: filterProject, refKind: n.kind, refId: n.refId, x: spot.x, y: spot.y, deps: [], routes: {} }]);
        },
      });
      if (n.deps.length > 0)
        items.push({
          label: t("graph.cut_inputs"),
          act: () => {
            push();
            apply([{ id: n.id, deps: [] }]);
          },
        });
      items.push({
        label: s.length > 1 ? t("graph.remove_n", { v0: s.length }) : n.isGhost ? t("graph.remove_instance") : t("graph.remove"),
        act: () => removeCards(s),
      });
      if (!n.isGhost)
        items.push({ label: t("common.delete_forever"), danger: true, act: () => void askDeleteForever([{ kind: n.kind, id: n.refId, title: n.title }]) });
      props.openMenu(e.clientX, e.clientY, items);
    },
    [apply, askDeleteForever, filterProject, graph, props, push, removeCards, visibleCentre, wrap],
  );

  const frameMenu = useCallback(
    (e: ReactMouseEvent, frame: Rec) => {
      e.preventDefault();
      e.stopPropagation();
      const setColour = (color: string) => {
        const value = color.startsWith("var(") ? getComputedStyle(document.documentElement).getPropertyValue(color.slice(4, -1)).trim() || "#D4B45F" : color;
        graph.setFrames(live.current.data.frames.map((f) => (f.id === frame.id ? { ...f, color: value } : f)));
      };
      props.openMenu(e.clientX, e.clientY, [
        ...FRAME_COLORS.map((c): MenuItem => ({ label: `● ${t(c.name)}`, act: () => setColour(c.color) })),
        { kind: "sep" },
        {
          label: t("graph.frame.delete"),
          danger: true,
          act: () => {
            push();
            graph.setFrames(live.current.data.frames.filter((f) => f.id !== frame.id));
          },
        },
      ]);
    },
    [graph, props, push],
  );

  // Mouse moves and releases of every drag, on the window so a drag may leave the board.
  useEffect(() => {
    const autoPan = (cx: number, cy: number) => {
      const box = host.current?.getBoundingClientRect();
      if (!box) return;
      let dx = 0;
      let dy = 0;
      if (cx - box.left < EDGE) dx = EDGE_STEP;
      else if (box.right - cx < EDGE) dx = -EDGE_STEP;
      if (cy - box.top < EDGE) dy = EDGE_STEP;
      else if (box.bottom - cy < EDGE) dy = -EDGE_STEP;
      if (dx || dy) moveView((v) => ({ ...v, x: v.x + dx, y: v.y + dy }));
    };
    const onMove = (e: MouseEvent) => {
      pointer.current = { x: e.clientX, y: e.clientY };
      const p = live.current.placing;
      if (p) {
        const at = toBoard(e.clientX, e.clientY);
        const next = { ...p, start: p.start ?? at, cur: at };
        setPlacing(next);
        const pos = placementAt(at, p.offsets);
        setTemp({ nodes: new Map(p.ids.map((id, i) => [id, pos[i]!])) });
        autoPan(e.clientX, e.clientY);
        return;
      }
      const d = drag.current;
      if (!d) return;
      const at = toBoard(e.clientX, e.clientY);
      switch (d.kind) {
        case "pan":
          moveView((v) => ({ ...v, x: d.ox + e.clientX - d.sx, y: d.oy + e.clientY - d.sy }));
          break;
        case "marquee":
          d.b = { x: e.clientX, y: e.clientY };
          setMarquee({ a: d.a, b: d.b });
          break;
        case "nodes": {
          d.dx = Math.round(at.x - d.at.x);
          d.dy = Math.round(at.y - d.at.y);
          const b = live.current.board;
          setTemp({ nodes: new Map(d.ids.map((id) => [id, { x: b.map.get(id)!.gx + d.dx, y: b.map.get(id)!.gy + d.dy }])) });
          autoPan(e.clientX, e.clientY);
          break;
        }
        case "points":
          d.dx = Math.round(at.x - d.at.x);
          d.dy = Math.round(at.y - d.at.y);
          setTemp({ points: { dx: d.dx, dy: d.dy } });
          autoPan(e.clientX, e.clientY);
          break;
        case "frame": {
          d.dx = Math.round(at.x - d.at.x);
          d.dy = Math.round(at.y - d.at.y);
          const moved = moveFrame(live.current.board, live.current.data.frames, d.frame, d.dx, d.dy);
          setTemp({ nodes: new Map(moved.patches.map((q) => [q.id, { x: q.gx!, y: q.gy! }])), frames: moved.frames });
          autoPan(e.clientX, e.clientY);
          break;
        }
        case "resize":
          d.moved = resizeFrame(d.frame, at);
          setTemp({ frames: live.current.data.frames.map((f) => (f.id === d.frame.id ? d.moved! : f)) });
          break;
        case "link":
          d.cur = at;
          setLine({ a: d.at, b: at, knife: false });
          break;
        case "knife":
          d.b = at;
          setLine({ a: d.a, b: at, knife: true });
          break;
        case "minimap":
          break;
      }
    };
    const onUp = (e: MouseEvent) => {
      const d = drag.current;
      drag.current = null;
      if (!d) return;
      const { board: b, data: doc } = live.current;
      switch (d.kind) {
        case "marquee": {
          setMarquee(null);
          if (Math.abs(d.b.x - d.a.x) <= 8 && Math.abs(d.b.y - d.a.y) <= 8) break;
          const p1 = toBoard(Math.min(d.a.x, d.b.x), Math.min(d.a.y, d.b.y));
          const p2 = toBoard(Math.max(d.a.x, d.b.x), Math.max(d.a.y, d.b.y));
          const box = { x: p1.x, y: p1.y, w: p2.x - p1.x, h: p2.y - p1.y };
          const nodes = b.nodes.filter((n) => overlaps(cardBox(n), box)).map((n) => n.id);
          const points: string[] = [];
          for (const n of b.nodes)
            for (const [key, list] of Object.entries(n.routes))
              list.forEach((q, i) => {
                if (q.x > p1.x && q.x < p2.x && q.y > p1.y && q.y < p2.y) points.push(pointAddress(key, i));
              });
          setSel((s) => (d.shift ? [...new Set([...s, ...nodes])] : nodes));
          setPts((s) => (d.shift ? [...new Set([...s, ...points])] : points));
          break;
        }
        case "nodes": {
          setTemp({});
          if (d.dx === 0 && d.dy === 0) break;
          push(d.snap);
          const patches = d.ids.map((id) => ({ id, gx: b.map.get(id)!.gx + d.dx, gy: b.map.get(id)!.gy + d.dy }));
          if (d.ids.length === 1) {
            const moved = shownBoard(b, { nodes: new Map([[d.ids[0]!, { x: patches[0]!.gx, y: patches[0]!.gy }]]) }, []);
            const ins = insertIntoLink(moved, d.ids[0]!);
            if (ins) {
              const own = ins.find((q) => q.id === d.ids[0]);
              apply([...ins.filter((q) => q.id !== d.ids[0]), { ...patches[0]!, ...(own?.deps ? { deps: own.deps } : {}) }]);
              break;
            }
          }
          apply(patches);
          playBlip("down");
          break;
        }
        case "points":
          setTemp({});
          if (d.dx === 0 && d.dy === 0) break;
          push(d.snap);
          apply(movePointsPatches(b, live.current.pts, d.dx, d.dy));
          break;
        case "frame": {
          setTemp({});
          if (d.dx === 0 && d.dy === 0) break;
          push(d.snap);
          const moved = moveFrame(b, doc.frames, d.frame, d.dx, d.dy);
          apply(moved.patches, { frames: moved.frames });
          break;
        }
        case "resize":
          setTemp({});
          if (d.moved) graph.setFrames(doc.frames.map((f) => (f.id === d.frame.id ? d.moved! : f)));
          break;
        case "link": {
          setLine(null);
          setLinkFrom(null);
          if (Math.abs(d.cur.x - d.at.x) > 12 || Math.abs(d.cur.y - d.at.y) > 12) {
            if (d.right) suppressMenu.current = true;
            openCreationMenu(e.clientX, e.clientY, d.cur, { node: d.from, asInput: d.asInput });
          }
          break;
        }
        case "knife": {
          setLine(null);
          suppressMenu.current = true;
          const cut = knifeCut(b, d.a, d.b);
          if (cut) {
            push();
            apply(cut);
          }
          break;
        }
        default:
          break;
      }
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
  }, [apply, graph, moveView, openCreationMenu, push, toBoard]);

  // The wheel pans on a swipe and zooms on a notch or a pinch, keeping the point under the pointer.
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const g = classifyWheel(e);
      if (g.kind === "pan") {
        moveView((v) => ({ ...v, x: v.x - g.dx, y: v.y - g.dy }));
        return;
      }
      if (g.dy === 0) return;
      const box = el.getBoundingClientRect();
      const px = e.clientX - box.left;
      const py = e.clientY - box.top;
      moveView((v) => {
        const k = clampZoom(g.dy < 0 ? v.k * 1.12 : v.k / 1.12);
        const bx = (px - v.x) / v.k;
        const by = (py - v.y) / v.k;
        return { k, x: px - bx * k, y: py - by * k };
      });
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [moveView]);

  // Keys of the board, ahead of the area's own.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // The manage area stays mounted under other areas: its board then keeps still.
      if (!host.current || host.current.closest("[hidden]")) return;
      if (isEditableTarget(e.target) || document.querySelector("[data-context-menu], .qn-confirm, [data-object-window], [data-graph-planner], [data-graph-rename]")) return;
      const { board: b, sel: s, pts: p, placing: pl } = live.current;
      const is = (id: string) => hotkeyMatches(e, id);
      const stop = () => {
        e.preventDefault();
        e.stopImmediatePropagation();
      };
      if (e.key === "Escape") {
        if (pl) cancelPlacing();
        else {
          setSel([]);
          setPts([]);
          setAddOpen(false);
        }
        stop();
      } else if (is("manage.graphRedo")) {
        stop();
        restore("redo");
      } else if (is("manage.undo")) {
        stop();
        restore("undo");
      } else if (is("manage.delete")) {
        stop();
        if (p.length > 0) {
          push();
          apply(removePointsPatches(b, p));
          setPts([]);
        } else removeCards(s);
      } else if (is("manage.graphSelectAll")) {
        stop();
        setSel(b.nodes.map((n) => n.id));
      } else if (is("manage.graphRename")) {
        stop();
        if (s.length === 1) setRename(b.map.get(s[0]!) ?? null);
      } else if (is("manage.duplicate")) {
        stop();
        startPlacing(clipOf(b.nodes.filter((n) => s.includes(n.id))));
      } else if (is("manage.graphFrame")) {
        stop();
        wrap();
      } else if (is("manage.graphFocus")) {
        stop();
        const chosen = b.nodes.filter((n) => s.includes(n.id));
        fitTo(chosen.length > 0 ? chosen : b.nodes);
      } else if (is("manage.graphCopy")) {
        stop();
        clip.current = clipOf(b.nodes.filter((n) => s.includes(n.id)));
      } else if (is("manage.graphCut")) {
        stop();
        clip.current = clipOf(b.nodes.filter((n) => s.includes(n.id)));
        removeCards(s);
      } else if (is("manage.graphPaste")) {
        stop();
        startPlacing(clip.current);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [apply, cancelPlacing, fitTo, push, removeCards, restore, startPlacing, wrap]);

  const onBoardDown = (e: ReactMouseEvent) => {
    setAddOpen(false);
    if (live.current.placing) {
      if (e.button === 2) cancelPlacing();
      else if (e.button === 0) endPlacing();
      e.preventDefault();
      return;
    }
    if (e.button === 1 || (e.button === 0 && e.altKey)) {
      e.preventDefault();
      const v = currentView();
      drag.current = { kind: "pan", sx: e.clientX, sy: e.clientY, ox: v.x, oy: v.y };
      setTick((n) => n + 1);
      return;
    }
    if (e.button === 2 && (e.ctrlKey || e.metaKey)) {
      const a = toBoard(e.clientX, e.clientY);
      drag.current = { kind: "knife", a, b: a };
      return;
    }
    if (e.button === 0) {
      if (!e.shiftKey) {
        setSel([]);
        setPts([]);
      }
      const a = { x: e.clientX, y: e.clientY };
      drag.current = { kind: "marquee", a, b: a, shift: e.shiftKey };
    }
  };

  const handlers: CardHandlers = useMemo(
    () => ({
      onCardDown(e, n) {
        e.stopPropagation();
        setAddOpen(false);
        if (live.current.placing || e.button === 1 || (e.button === 0 && e.altKey)) {
          onBoardDownRef.current(e);
          return;
        }
        if (e.button === 2) {
          if (e.altKey) {
            drag.current = { kind: "link", from: n.id, asInput: false, at: toBoard(e.clientX, e.clientY), cur: toBoard(e.clientX, e.clientY), right: true };
            setLinkFrom(n.id);
          } else if (e.ctrlKey || e.metaKey) onBoardDownRef.current(e);
          return;
        }
        if (e.button !== 0) return;
        const s = live.current.sel;
        let next = s;
        if (e.shiftKey) next = s.includes(n.id) ? s.filter((x) => x !== n.id) : [...s, n.id];
        else if (!s.includes(n.id)) next = [n.id];
        setSel(next);
        const ids = next.includes(n.id) ? next : [];
        if (ids.length > 0) {
          drag.current = { kind: "nodes", ids, at: toBoard(e.clientX, e.clientY), snap: snapshot(), dx: 0, dy: 0 };
          playBlip("up");
        }
      },
      onPortDown(e, n) {
        if (e.button !== 0 || live.current.placing) return;
        e.stopPropagation();
        const at = toBoard(e.clientX, e.clientY);
        drag.current = { kind: "link", from: n.id, asInput: false, at, cur: at, right: false };
        setLinkFrom(n.id);
      },
      onSlotDown(e, n, k) {
        if (e.button !== 0 || live.current.placing) return;
        e.stopPropagation();
        const input = n.deps[k];
        const b = live.current.board;
        if (input && b.map.has(input)) {
          const patch = unlinkPatch(b, input, n.id);
          if (patch) {
            push();
            apply([patch]);
          }
          return;
        }
        const at = toBoard(e.clientX, e.clientY);
        drag.current = { kind: "link", from: n.id, asInput: true, at, cur: at, right: false };
        setLinkFrom(n.id);
      },
      onCardUp(e, n) {
        const d = drag.current;
        if (!d || d.kind !== "link") return;
        e.stopPropagation();
        drag.current = null;
        setLine(null);
        setLinkFrom(null);
        if (d.right) suppressMenu.current = true;
        const b = live.current.board;
        const patch = d.asInput ? linkPatch(b, n.id, d.from) : linkPatch(b, d.from, n.id);
        if (patch) {
          push();
          apply([patch]);
        }
      },
      onOpen(n) {
        if (n.kind === "task") live.current.props.onOpenTask(n.refId);
        else live.current.props.onOpenNote(n.refId);
      },
      onMenu: (e, n) => nodeMenuRef.current(e, n),
      onFiles: (n, files) => live.current.props.onAttachFiles(n.refId, files),
    }),
    [apply, push, snapshot, toBoard],
  );
  const onBoardDownRef = useRef(onBoardDown);
  onBoardDownRef.current = onBoardDown;
  const nodeMenuRef = useRef(nodeMenu);
  nodeMenuRef.current = nodeMenu;

  const onLinkDown = (e: ReactMouseEvent, from: string, to: string) => {
    if (e.button !== 0 || placing) return;
    e.stopPropagation();
    const patch = addPointPatch(board, from, to, toBoard(e.clientX, e.clientY));
    if (patch) {
      push();
      apply([patch]);
    }
  };
  const onPointDown = (e: ReactMouseEvent, addr: string) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    let next = pts;
    if (e.shiftKey) next = pts.includes(addr) ? pts.filter((a) => a !== addr) : [...pts, addr];
    else if (!pts.includes(addr)) next = [addr];
    setPts(next);
    if (next.includes(addr)) drag.current = { kind: "points", at: toBoard(e.clientX, e.clientY), snap: snapshot(), dx: 0, dy: 0 };
  };
  const onPointDouble = (addr: string) => {
    push();
    apply(removePointsPatches(board, [addr]));
    setPts([]);
  };

  const onLinkDownRef = useRef(onLinkDown);
  onLinkDownRef.current = onLinkDown;
  const onPointDownRef = useRef(onPointDown);
  onPointDownRef.current = onPointDown;
  const onPointDoubleRef = useRef(onPointDouble);
  onPointDoubleRef.current = onPointDouble;

  const runLayout = () => {
    const out = stageLayout(board, data.frames);
    if (!out) return;
    push();
    setArranging(true);
    window.setTimeout(() => setArranging(false), 300);
    apply(out.patches, out.frames ? { frames: out.frames } : {});
    setSel([]);
    setPts([]);
  };
  const runReroute = () => {
    const out = detourRouting(board);
    if (!out) return;
    push();
    apply(out.patches);
  };

  const popped = pop && performance.now() - pop.at < 500 ? pop.known : null;
  // Each link's path, look and extent are worked out once per board, not per drawn area.
  const links = useMemo(() => boardLinks(shown).map((l) => linkShape(shown, l)), [shown]);
  // Only what lies near the visible area is drawn; the area is widened to a grid of 600 units so
  // that panning redraws only when it crosses a grid line.
  const CULL = 600;
  const cull =
    size.w > 0
      ? [
          Math.floor((-view.x / view.k - CULL / 2) / CULL),
          Math.floor((-view.y / view.k - CULL / 2) / CULL),
          Math.ceil(((size.w - view.x) / view.k + CULL / 2) / CULL),
          Math.ceil(((size.h - view.y) / view.k + CULL / 2) / CULL),
        ].join(",")
      : "";
  const drawn = useMemo(() => {
    if (!cull) return { nodes: shown.nodes, links };
    const [x0, y0, x1, y1] = cull.split(",").map((v) => Number(v) * CULL) as [number, number, number, number];
    const box = { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
    const nodes = shown.nodes.filter((n) => overlaps(cardBox(n), box) || sel.includes(n.id));
    const near = new Set(nodes.map((n) => n.id));
    const seen = links.filter((l) => near.has(l.from) || near.has(l.to) || (!!l.box && overlaps(l.box, box)));
    return { nodes, links: seen };
  }, [cull, shown, links, sel]);
  const projects = data.projects;
  // The count on «Добавить» of the items not on the board.
  const offBoard = useMemo(() => offBoardItems(data, board.projects).length, [data, board.projects]);

  if (!filterProject) {
    const tops = projects.filter((p) => !p.parentId && p.archived !== true).slice(0, 6);
    return (
      <div className="qg-empty" data-graph-board data-graph-empty="project">
        <h2>{t("graph.project")}</h2>
        <p>{t("graph.pick_project")}</p>
        <div className="qg-empty__projects">
          {tops.map((p) => (
            <button key={String(p.id)} type="button" className="qm-btn" style={{ borderColor: String(p.color ?? "") }} onClick={() => props.onSetFilter(String(p.id))}>
              {String(p.name ?? "")}
            </button>
          ))}
        </div>
      </div>
    );
  }

  const cursor = placing ? boardCursors.copy : linkFrom ? boardCursors.link : drag.current?.kind === "pan" ? boardCursors.grabbing : boardCursors.default;
  const grid = 44 * view.k;
  const empty = board.nodes.length === 0 && board.frames.length === 0;
  return (
    <div className="qg-wrap" data-graph-board data-graph-cards={board.nodes.length} data-graph-undo={history.current.canUndo ? "1" : "0"} data-graph-zoom={Math.round(view.k * 100)}>
      <Toolbar
        {...props}
        board={board}
        offBoard={offBoard}
        sel={sel.length}
        pts={pts.length}
        arranging={arranging}
        zoom={view.k}
        canUndo={history.current.canUndo}
        canRedo={history.current.canRedo}
        addOpen={addOpen}
        onAdd={() => setAddOpen((o) => !o)}
        onFrame={wrap}
        onPlan={() => setPlanOpen(true)}
        onLayout={runLayout}
        onReroute={runReroute}
        onUndo={() => restore("undo")}
        onRedo={() => restore("redo")}
        onZoomReset={() => showView(START)}
        onNewTask={() => {
          const spot = freeSpot(board.nodes, visibleCentre());
          const id = props.onCreateTask({ gx: spot.x, gy: spot.y, title: t("proj.new_stage2"), projectId: filterProject });
          if (id) props.onOpenTask(id);
        }}
        onNewNote={() => {
          const spot = freeSpot(board.nodes, visibleCentre());
          const id = graph.createNote("text", { gx: spot.x, gy: spot.y, title: t("kind.note"), projectId: filterProject });
          if (id) props.onOpenNote(id);
        }}
      />
      {addOpen && (
        <AddMenu
          data={data}
          board={board}
          onClose={() => setAddOpen(false)}
          onPlace={(items) => {
            push();
            const spot = items.length === 1 ? [freeSpot(board.nodes, visibleCentre())] : null;
            const patches = items.map((it, i) => {
              const at = spot ? spot[0]! : { x: 60 + (i % 4) * 220, y: 60 + Math.floor(i / 4) * 130 };
              return { id: String(it.record.id), gx: at.x, gy: at.y };
            });
            const tasks = Object.fromEntries(patches.filter((p) => items.find((i) => i.record.id === p.id)?.kind === "task").map(({ id, ...r }) => [id, r]));
            const notes = Object.fromEntries(patches.filter((p) => items.find((i) => i.record.id === p.id)?.kind === "note").map(({ id, ...r }) => [id, r]));
            graph.applyGraph({ tasks, notes });
          }}
          onCreate={(kind) => {
            setAddOpen(false);
            const spot = freeSpot(board.nodes, visibleCentre());
            if (kind === "task") {
              const id = props.onCreateTask({ gx: spot.x, gy: spot.y, title: t("proj.new_stage2"), projectId: filterProject });
              if (id) props.onOpenTask(id);
            } else {
              const id = graph.createNote(kind, { gx: spot.x, gy: spot.y, title: t(kind === "canvas" ? "area.canvas" : "kind.note"), projectId: filterProject });
              if (id) props.onOpenNote(id);
            }
          }}
          onItemMenu={(e, item) =>
            props.openMenu(e.clientX, e.clientY, [
              {
                label: t("graph.to_board"),
                act: () => {
                  push();
                  const spot = freeSpot(board.nodes, visibleCentre());
                  const id = String(item.record.id);
                  graph.applyGraph(item.kind === "task" ? { tasks: { [id]: { gx: spot.x, gy: spot.y } } } : { notes: { [id]: { gx: spot.x, gy: spot.y } } });
                },
              },
              { label: t("common.open"), act: () => (item.kind === "task" ? props.onOpenTask(String(item.record.id)) : props.onOpenNote(String(item.record.id))) },
              { label: t("common.duplicate"), act: () => void graph.duplicate(String(item.record.id)) },
              { label: t("common.delete_forever"), danger: true, act: () => void askDeleteForever([{ kind: item.kind, id: String(item.record.id), title: String(item.record.title ?? "") }]) },
            ])
          }
          onDeleteMany={(items) => void askDeleteForever(items.map((i) => ({ kind: i.kind, id: String(i.record.id), title: String(i.record.title ?? "") })))}
        />
      )}
      <div
        ref={host}
        className={arranging ? "qg-board qg-board--arrange" : "qg-board"}
        data-graph-surface
        style={{ height: size.h, cursor }}
        onMouseDown={onBoardDown}
        onContextMenu={(e) => {
          e.preventDefault();
          if (suppressMenu.current || placing) {
            suppressMenu.current = false;
            return;
          }
          if (e.ctrlKey || e.metaKey || e.altKey) return;
          openCreationMenu(e.clientX, e.clientY, toBoard(e.clientX, e.clientY), null);
        }}
      >
        <GridLayer view={view} grid={grid} w={size.w} h={size.h} />
        <div className="qg-stage" style={{ transform: `translate(${view.x}px, ${view.y}px) scale(${view.k})` }}>
          {shown.frames.map((f) => (
            <FrameBox
              key={String(f.id)}
              frame={f}
              onDown={(e) => {
                if (e.button !== 0 || placing || e.altKey) return;
                e.stopPropagation();
                drag.current = { kind: "frame", frame: f, at: toBoard(e.clientX, e.clientY), snap: snapshot(), dx: 0, dy: 0 };
              }}
              onResize={(e) => {
                if (e.button !== 0) return;
                e.stopPropagation();
                drag.current = { kind: "resize", frame: f, moved: null };
              }}
              onTitle={(title) => graph.setFrames(live.current.data.frames.map((x) => (x.id === f.id ? { ...x, title } : x)))}
              onMenu={(e) => frameMenu(e, f)}
            />
          ))}
          <svg className="qg-links" width="1" height="1" style={{ "--qg-hit": `${14 / view.k}px` } as CSSProperties}>
            <LinksLayer board={shown} links={drawn.links} pts={pts} onLinkDown={onLinkDownRef} onPointDown={onPointDownRef} onPointDouble={onPointDoubleRef} />
            {line && <path d={line.knife ? `M ${line.a.x} ${line.a.y} L ${line.b.x} ${line.b.y}` : linkPath([line.a, line.b])} className={line.knife ? "qg-knife" : "qg-link qg-link--draft"} />}
          </svg>
          {drawn.nodes.map((n) => (
            <GraphCard
              key={n.id}
              node={n}
              board={shown}
              selected={sel.includes(n.id)}
              raised={!!temp.nodes?.has(n.id) && !placing}
              linking={linkFrom !== null && linkFrom !== n.id}
              placing={!!placing?.ids.includes(n.id)}
              portActive={linkFrom === n.id}
              popped={!!popped && !popped.has(n.id)}
              access={props.docAccess}
              h={handlers}
            />
          ))}
        </div>
        {marquee && <MarqueeBox a={marquee.a} b={marquee.b} host={host.current} />}
        {empty && (
          <div className="qg-empty qg-empty--inner" data-graph-empty="board">
            <p>{t("graph.empty")}</p>
            <p>{t("graph.empty.how")}</p>
          </div>
        )}
        {board.nodes.length > 0 && <GraphLegend />}
        {board.nodes.length > 0 && size.w > 0 && (
          <GraphMinimap board={board} view={view} width={size.w} height={size.h} onCentre={(p) => showView({ ...asked.current, x: size.w / 2 - p.x * asked.current.k, y: size.h / 2 - p.y * asked.current.k })} />
        )}
        {placing && <div className="qg-pill">{t("graph.instances.tip")}</div>}
      </div>
      {rename && (
        <RenameDialog
          title={rename.title}
          onClose={() => setRename(null)}
          onSave={(title) => (rename.kind === "task" ? props.onUpdateTask(rename.refId, { title }) : props.onUpdateNote(rename.refId, { title }))}
        />
      )}
      {planOpen && (
        <GraphSchedulePlanner
          board={board}
          data={data}
          capacityOf={props.capacityOf}
          today={todayKey()}
          onClose={() => setPlanOpen(false)}
          onApply={(tasks) => {
            push(snapshot(Object.keys(tasks)));
            graph.applyGraph({ tasks });
            setPlanOpen(false);
          }}
        />
      )}
    </div>
  );
}

type Ref<T> = { current: T };

// Links and their points redraw only when the cards, the points or the drawn area change; the zoom sets
// the width of their hit paths through a variable.
interface LinkShape extends Link {
  key: string;
  d: string;
  waits: boolean;
  box: { x: number; y: number; w: number; h: number } | null;
}

function linkShape(board: Board, l: Link): LinkShape {
  const pl = linkPolyline(board, l);
  const b = boundsOf(pl.map((q) => ({ x: q.x, y: q.y, w: 0, h: 0 })));
  return { ...l, key: `${l.from}>${l.to}`, d: linkPath(pl), waits: inputWaits(board, l.from), box: b ? { ...b, w: Math.max(1, b.w), h: Math.max(1, b.h) } : null };
}

// A link redraws only when its own shape changes.
const LinkItem = memo(function LinkItem({ shape: l, onLinkDown }: { shape: LinkShape; onLinkDown: Ref<(e: ReactMouseEvent, from: string, to: string) => void> }) {
  return (
    <g data-graph-link={l.key} data-link-state={l.waits ? "waits" : "ready"}>
      <path d={l.d} className={l.waits ? "qg-link qg-link--waits" : "qg-link qg-link--ready"} />
      <path d={l.d} className="qg-link-hit" onMouseDown={(e) => onLinkDown.current(e, l.from, l.to)} />
    </g>
  );
}, (a, b) => a.onLinkDown === b.onLinkDown && a.shape.d === b.shape.d && a.shape.waits === b.shape.waits && a.shape.from === b.shape.from && a.shape.to === b.shape.to);

const LinksLayer = memo(function LinksLayer({ board: shown, links, pts, onLinkDown, onPointDown, onPointDouble }: {
  board: Board;
  links: readonly LinkShape[];
  pts: readonly string[];
  onLinkDown: Ref<(e: ReactMouseEvent, from: string, to: string) => void>;
  onPointDown: Ref<(e: ReactMouseEvent, addr: string) => void>;
  onPointDouble: Ref<(addr: string) => void>;
}) {
  return (
    <>
      {links.map((l) => (
        <LinkItem key={l.key} shape={l} onLinkDown={onLinkDown} />
      ))}
            {shown.nodes.flatMap((n) =>
              Object.entries(n.routes).flatMap(([key, list]) =>
                shown.map.has(key.slice(0, key.indexOf(">"))) && n.deps.includes(key.slice(0, key.indexOf(">")))
                  ? list.map((q, i) => {
                      const addr = pointAddress(key, i);
                      return (
                        <circle
                          key={addr}
                          cx={q.x}
                          cy={q.y}
                          r={5}
                          data-graph-point={addr}
                          className={pts.includes(addr) ? "qg-point qg-point--sel" : "qg-point"}
                          onMouseDown={(e) => onPointDown.current(e, addr)}
                          onDoubleClick={() => onPointDouble.current(addr)}
                        />
                      );
                    })
                  : [],
              ),
            )}
    </>
  );
});

// The dot grid is a layer one cell larger than the board on every side, moved by
// the offset modulo a cell: panning moves it without painting it again.
const GridLayer = memo(function GridLayer({ view, grid, w, h }: { view: View; grid: number; w: number; h: number }) {
  const shift = (v: number) => (((v % grid) + grid) % grid) - grid;
  return (
    <div
      className="qg-grid"
      style={{ width: w + 2 * grid, height: h + 2 * grid, backgroundSize: `${grid}px ${grid}px`, transform: `translate(${shift(view.x)}px, ${shift(view.y)}px)` }}
    />
  );
});

const toBoardFromHost = (p: Pt, v: View): Pt => ({ x: (p.x - v.x) / v.k, y: (p.y - v.y) / v.k });

function MarqueeBox({ a, b, host }: { a: Pt; b: Pt; host: HTMLDivElement | null }) {
  const box = host?.getBoundingClientRect();
  const left = Math.min(a.x, b.x) - (box?.left ?? 0);
  const top = Math.min(a.y, b.y) - (box?.top ?? 0);
  return <div className="qg-marquee" style={{ left, top, width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) }} />;
}

function FrameBox({ frame, onDown, onResize, onTitle, onMenu }: {
  frame: Rec;
  onDown(e: ReactMouseEvent): void;
  onResize(e: ReactMouseEvent): void;
  onTitle(title: string): void;
  onMenu(e: ReactMouseEvent): void;
}) {
  const b = frameBox(frame);
  const colour = typeof frame.color === "string" && frame.color.startsWith("#") ? frame.color : "#7A8FD4";
  return (
    <div
      className="qg-frame"
      data-graph-frame={String(frame.id)}
      style={{ left: b.x, top: b.y, width: b.w, height: b.h, borderColor: `${colour}55`, background: `${colour}0d` }}
      onMouseDown={onDown}
      onContextMenu={onMenu}
    >
      <div className="qg-frame__head">
        <span className="qg-frame__chip" style={{ background: colour }} />
        <input className="qg-frame__title" value={String(frame.title ?? "")} onMouseDown={(e) => e.stopPropagation()} onChange={(e) => onTitle(e.target.value)} />
      </div>
      <span className="qg-frame__resize" style={{ cursor: boardCursors.resizeX }} onMouseDown={onResize} />
    </div>
  );
}

function Toolbar(p: GraphBoardProps & {
  board: Board;
  offBoard: number;
  sel: number;
  pts: number;
  arranging: boolean;
  zoom: number;
  canUndo: boolean;
  canRedo: boolean;
  addOpen: boolean;
  onAdd(): void;
  onFrame(): void;
  onPlan(): void;
  onLayout(): void;
  onReroute(): void;
  onUndo(): void;
  onRedo(): void;
  onZoomReset(): void;
  onNewTask(): void;
  onNewNote(): void;
}) {
  const off = p.offBoard;
  return (
    <div className="qg-toolbar" data-graph-toolbar>
      {!p.inHeader && (
        <>
          <span className="qg-seg">
            <button type="button" className="qg-seg__on" title={t("graph.title")}>
              {t("proj.graph_short")}
            </button>
            <button type="button" title={t("view.list")} onClick={p.onMode} data-graph-mode-list>
              {t("proj.list_short")}
            </button>
          </span>
          <b className="qg-toolbar__title">{p.filterProject ? projectFullName(p.data.projects, p.filterProject) : ""}</b>
        </>
      )}
      <button type="button" className="qm-btn qm-btn--accent" data-graph-add-task onClick={p.onNewTask}>
        {t("today.add")}
      </button>
      <button type="button" className="qm-btn" onClick={p.onNewNote}>
        {t("graph.add_note")}
      </button>
      <button type="button" className={p.addOpen ? "qm-btn qm-btn--on" : "qm-btn"} data-graph-add onClick={p.onAdd}>
        {t("graph.add")}
        {off > 0 ? ` · ${off}` : ""} ▾
      </button>
      <button type="button" className="qm-btn" data-graph-frame-btn title={t(p.sel > 0 ? "graph.frame.sel" : "graph.frame.empty")} onClick={p.onFrame}>
        {t("graph.frame")}
        {p.sel > 0 ? ` · ${p.sel}` : ""}
      </button>
      <button type="button" className="qm-btn" data-graph-schedule title={t("graph.schedule.tip")} onClick={p.onPlan}>
        {t("graph.schedule")}
      </button>
      <button type="button" className={p.arranging ? "qm-btn qm-btn--on" : "qm-btn"} data-graph-layout title={t("graph.layout.tip")} onClick={p.onLayout}>
        {t("graph.layout")}
      </button>
      <button type="button" className="qm-btn" data-graph-reroute title={t("graph.reroute.tip")} onClick={p.onReroute}>
        {t("graph.reroute")}
      </button>
      {p.sel > 0 && (
        <span className="qg-count" data-graph-sel-count={p.sel}>
          {t("graph.nodes")} {p.sel}
        </span>
      )}
      {p.pts > 0 && (
        <span className="qg-count">
          {t("graph.points")} {p.pts}
        </span>
      )}
      <span className="qg-toolbar__end">
        <button type="button" className="qm-btn" title={t("common.undo.tip")} disabled={!p.canUndo} onClick={p.onUndo} data-graph-undo-btn>
          ↶
        </button>
        <button type="button" className="qm-btn" title={t("common.redo.tip")} disabled={!p.canRedo} onClick={p.onRedo}>
          ↷
        </button>
        <button type="button" className="qm-btn" onClick={p.onZoomReset} data-graph-zoom-btn>
          {Math.round(p.zoom * 100)}%
        </button>
        <span className="qg-help" title={t("graph.help")}>
          ?
        </span>
      </span>
    </div>
  );
}

