// The works tree window: every direction with its projects, their tasks and
// notes, and the work items bound to them, with a context menu for folders,
// slots and binding, and binding by drag.
import { useEffect, useMemo, useState, type DragEvent, type MouseEvent, type ReactNode } from "react";
import { addDayKey, todayKey } from "../../core/days";
import { addTaskSlot, removeTaskSlot, taskSlots } from "../../core/model/slotEdits";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { relinkUnitRoot } from "../../core/units/relinkRoot";
import { openUnitTab, DatePicker } from "../../frame";
import { openerApi } from "../../core/native/opener";
import { projfsApi } from "../../core/native/projfs";
import { projectsApi } from "../../core/native/projects";
import { filesApi, storageApi } from "../../core/native/storage";
import { t } from "../../core/texts";
import { moveProjectToFolder, moveProjectToSharedStore, projectFolderPath, type FolderCommands } from "./projectFolders";
import { bindUnit, manageMode, mediaCount, rowTooltip, unitRoots, worksTree, type TreeRow } from "./worksModel";
import "./works.css";

export const folderCommands: FolderCommands = {
  getFolderPath: (id) => filesApi.getFolderPath(id),
  ensureFolder: (id, name, parentId) => filesApi.ensureFolder(id, name, parentId),
  defaultFolders: (root) => projfsApi.defaultFolders(root),
  moveTree: (src, dest) => projfsApi.moveTree(src, dest),
  rootsExist: (roots) => projectsApi.rootsExist(roots),
};
const pickDirectory = () => storageApi.pickDirectory();

export interface WorksTreeProps {
  data: KestrixDocument;
  /** Hands a new document to the store. */
  onData(doc: KestrixDocument): void;
  selected?: string | null;
  onPick?(id: string): void;
  /** For tests: the native commands and the folder dialog. */
  commands?: FolderCommands;
  pickFolder?(): Promise<string | null>;
  /** Told after a work item was opened in its area. */
  onOpened?(): void;
}

interface Menu {
  x: number;
  y: number;
  row: TreeRow;
}

const MENU_W = 236;
const errText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

function nextSlot(task: Rec): Rec {
  const slots = taskSlots(task);
  const last = slots.at(-1);
  if (!last) return { date: todayKey() };
  return { date: addDayKey(last.endDate ?? last.date, 1), startMin: last.startMin ?? null, endMin: last.endMin ?? null };
}

export function WorksTree({ data, onData, selected = null, onPick, commands = folderCommands, pickFolder = pickDirectory, onOpened }: WorksTreeProps) {
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const [exists, setExists] = useState<ReadonlyMap<string, boolean>>(new Map());
  const [menu, setMenu] = useState<Menu | null>(null);
  const [status, setStatus] = useState("");
  const [dragged, setDragged] = useState<string | null>(null);
  const [dueFor, setDueFor] = useState<TreeRow | null>(null);
  const manage = manageMode(data);

  const roots = useMemo(() => unitRoots(data), [data]);
  useEffect(() => {
    let live = true;
    if (roots.length === 0) setExists(new Map());
    else
      commands
        .rootsExist(roots)
        .then((list) => live && setExists(new Map(roots.map((r, i) => [r, list[i] !== false]))))
        // A failing question counts every root as present.
        .catch(() => live && setExists(new Map()));
    return () => void (live = false);
  }, [roots, commands]);
  useEffect(() => {
    if (!menu) return;
    const key = (e: KeyboardEvent) => e.key === "Escape" && setMenu(null);
    const down = () => setMenu(null);
    window.addEventListener("keydown", key);
    window.addEventListener("mousedown", down);
    return () => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("mousedown", down);
    };
  }, [menu]);

  const rows = useMemo(() => worksTree(data, exists), [data, exists]);
  if (rows.length === 0) return <p className="qw-empty">{t("proj.none_yet")}</p>;

  const patchTask = (id: string, patch: Rec) => onData({ ...data, tasks: data.tasks.map((x) => (x.id === id ? { ...x, ...patch } : x)) });
  const patchUnit = (id: string, patch: Rec) => onData({ ...data, units: data.units.map((u) => (u.id === id ? { ...u, ...patch, editedAt: new Date().toISOString() } : u)) });
  const name = (row: TreeRow) => String(row.record?.title ?? row.record?.name ?? row.label);

  const reveal = async (row: TreeRow) => {
    try {
      const path = row.kind === "project" && row.record ? await projectFolderPath(row.record, commands) : await commands.getFolderPath(row.id);
      if (!path) setStatus(t("tree.no_folder"));
      else await openerApi.revealItemInDir(path);
    } catch (e) {
      setStatus(errText(e));
    }
  };
  const toFolder = async (project: Rec) => {
    const folder = await pickFolder().catch(() => null);
    if (!folder) return;
    try {
      const out = await moveProjectToFolder(data, project, folder, commands);
      onData(out.doc);
      setStatus(out.note);
    } catch (e) {
      setStatus(t("tree.move_failed", { v0: errText(e) }));
    }
  };
  const toShared = async (project: Rec) => {
    const out = await moveProjectToSharedStore(data, project, commands);
    onData(out.doc);
    setStatus(out.note);
  };

  const openUnit = (id: string) => {
    const unit = data.units.find((u) => u.id === id);
    if (!unit) return;
    onData(openUnitTab(data, unit));
    onOpened?.();
  };
  const locate = async (row: TreeRow) => {
    const folder = await pickFolder().catch(() => null);
    if (!folder) return;
    onData(relinkUnitRoot(data, row.id, String(row.record?.root ?? ""), folder));
    setStatus(t("tree.relinked", { v0: name(row), v1: folder }));
  };

  const drop = (e: DragEvent, project: TreeRow) => {
    e.preventDefault();
    const unitId = dragged;
    setDragged(null);
    if (!unitId || !manage) return;
    if (!data.units.some((u) => u.id === unitId)) {
      setStatus(t("common.failed_x", { v0: t("err.task_gone") }));
      return;
    }
    const next = bindUnit(data, unitId, project.id);
    if (!next) return;
    onData(next);
    const unit = data.units.find((u) => u.id === unitId)!;
    setStatus(t("tree.bound_to", { v0: String(unit.name ?? "") || t("kind.task_title"), v1: String(project.record?.name ?? "") || t("kind.project_lc") }));
  };

  const item = (label: string, run: () => void, extra: { now?: boolean } = {}) => (
    <button
      key={label}
      type="button"
      className={extra.now ? "qw-menu__item qw-menu__item--now" : "qw-menu__item"}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={() => {
        setMenu(null);
        run();
      }}
    >
      {label}
      {extra.now && <span className="qw-menu__hint">{t("common.now")}</span>}
    </button>
  );

  const menuItems = (row: TreeRow) => {
    const r = row.record ?? {};
    const out = [item(t("common.reveal"), () => void reveal(row))];
    if (row.kind === "task" && !r.repeat) {
      out.push(<hr key="s1" />);
      out.push(
        item(t("slot.add"), () => {
          patchTask(row.id, addTaskSlot(r, nextSlot(r) as never) as Rec);
          setStatus(t("slot.tree_added", { v0: name(row) }));
        }),
      );
      const slots = taskSlots(r);
      if (slots.length > 0)
        out.push(
          item(t("slot.drop_last"), () => {
            patchTask(row.id, removeTaskSlot(r, slots.at(-1)!.id) as Rec);
            setStatus(slots.length === 1 ? t("slot.none_left") : t("slot.tree_dropped", { v0: name(row) }));
          }),
        );
    }
    if (row.kind === "unit") {
      out.push(<hr key="s2" />);
      out.push(item(t("task.open"), () => openUnit(row.id)));
      out.push(item(t("task.due_date"), () => setDueFor(row)));
      if (row.lost) out.push(item(t("tree.locate"), () => void locate(row)));
      if (r.projectId)
        out.push(
          item(t("tree.unbind"), () => {
            patchUnit(row.id, { projectId: null });
            setStatus(t("tree.detached", { v0: name(row) }));
          }),
        );
      out.push(item(t("tree.show_path"), () => setStatus(typeof r.root === "string" && r.root ? r.root : t("tree.folder_unset"))));
    }
    if (row.kind === "project") {
      const dedicated = r.storageMode === "folder";
      out.push(<hr key="s3" />);
      out.push(item(t("tree.dedicated_folder"), () => void toFolder(r), { now: dedicated }));
      out.push(item(t("tree.shared_store"), () => void toShared(r), { now: !dedicated }));
    }
    return out;
  };

  const renderRow = (row: TreeRow): ReactNode => {
    const isOpen = open.has(row.id);
    const files = row.kind === "group" ? 0 : mediaCount(data, row.id);
    return (
      <div key={`${row.kind}:${row.id}`}>
        <div
          className={selected === row.id ? "qw-row qw-row--sel" : "qw-row"}
          style={{ paddingLeft: 8 + row.depth * 16 }}
          title={rowTooltip(row, files)}
          draggable={manage && row.kind === "unit"}
          onDragStart={(e) => {
            e.dataTransfer.setData("text/plain", String(row.record?.name ?? "") || t("kind.task_title"));
            setDragged(row.id);
          }}
          onDragEnter={() => row.kind === "project" && dragged && manage && setStatus(t("tree.bind_hint"))}
          onDragOver={(e) => row.kind === "project" && dragged && manage && e.preventDefault()}
          onDrop={(e) => row.kind === "project" && drop(e, row)}
          onClick={() => (row.kind === "unit" ? openUnit(row.id) : row.kind !== "group" && onPick?.(row.id))}
          onContextMenu={(e: MouseEvent) => {
            if (row.kind === "group") return;
            e.preventDefault();
            const box = (e.currentTarget.closest(".qw-tree") as HTMLElement | null)?.getBoundingClientRect();
            const maxX = (box ? box.right : window.innerWidth) - MENU_W - 4;
            setMenu({ x: Math.min(e.clientX, maxX), y: e.clientY, row });
          }}
          data-tree-row={row.id}
          data-tree-kind={row.kind}
          data-tree-lost={row.lost ? "1" : undefined}
        >
          <button
            type="button"
            className={isOpen ? "qw-chev qw-chev--open" : "qw-chev"}
            style={{ visibility: row.children.length > 0 ? "visible" : "hidden" }}
            onClick={(e) => {
              e.stopPropagation();
              const next = new Set(open);
              if (isOpen) next.delete(row.id);
              else next.add(row.id);
              setOpen(next);
            }}
            data-tree-toggle={row.id}
          >
            ▶
          </button>
          <span className={row.lost ? "qw-label qw-label--lost" : "qw-label"}>{row.label}</span>
          {files > 0 && <span className="qw-count">{files}</span>}
        </div>
        {isOpen && row.children.map(renderRow)}
      </div>
    );
  };

  return (
    <div className="qw-tree">
      <div className="qw-rows">{rows.map(renderRow)}</div>
      {status && (
        <button type="button" className="qw-status" title={t("common.hide")} onClick={() => setStatus("")} data-tree-status>
          {status}
        </button>
      )}
      {dueFor && (
        <div className="qw-due" data-tree-due>
          <span>
            {t("task.due_date")} · {name(dueFor)}
          </span>
          <DatePicker
            value={typeof dueFor.record?.date === "string" ? dueFor.record.date : null}
            allowClear
            portal
            onChange={(day) => {
              patchUnit(dueFor.id, { date: day });
              setStatus(day ? t("task.due_set", { v0: name(dueFor), v1: day }) : t("task.due_cleared", { v0: name(dueFor) }));
              setDueFor(null);
            }}
          />
          <button type="button" className="qw-close" onClick={() => setDueFor(null)} aria-label={t("win.close")}>
            ✕
          </button>
        </div>
      )}
      {menu && (
        <div className="qw-menu" style={{ left: menu.x, top: menu.y, width: MENU_W }} onMouseDown={(e) => e.stopPropagation()} data-tree-menu>
          <div className="qw-menu__head">{name(menu.row)}</div>
          {menuItems(menu.row)}
        </div>
      )}
    </div>
  );
}

export function WorksTreeWindow({ data, onData, onClose }: { data: KestrixDocument; onData(doc: KestrixDocument): void; onClose(): void }) {
  useEffect(() => {
    const key = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [onClose]);
  return (
    <div className="qw-back" onMouseDown={(e) => e.target === e.currentTarget && onClose()} data-works-tree>
      <div className="qw-win" role="dialog" aria-label={t("more.works_tree")}>
        <header className="qw-head">
          <b>{t("more.works_tree")}</b>
          <button type="button" className="qw-close" title={t("win.close")} aria-label={t("win.close")} onClick={onClose}>
            ✕
          </button>
        </header>
        <WorksTree data={data} onData={onData} onOpened={onClose} />
      </div>
    </div>
  );
}
