// The project panel of one work: its files, generations, solids, boards and
// scenes in bins, with search, filters, orders, selection, dragging out and
// dropping in (its own items, disk paths from the explorer, system files).
import { useMemo, useState, type DragEvent, type MouseEvent } from "react";
import { isRec, type Rec } from "../core/model/types";
import { getUiPrefs, patchUiPrefs } from "../core/settings/ui";
import { appStore } from "../core/store";
import { useSlice } from "../core/store/observable";
import { t } from "../core/texts";
import { DISK_PATH_TYPE } from "./explorer";
import { importToProject } from "./importToProject";
import { MediaRowStatus } from "./MediaRowStatus";
import { deletePanelItems } from "./panelDelete";
import {
  binsOf,
  clickSelect,
  DEFAULT_FILTERS,
  dragData,
  moveIntoBin,
  panelItems,
  PROJ_ITEMS_TYPE,
  THREE_FILTERS,
  visibleRows,
  type PanelFilter,
  type PanelItem,
  type PanelLook,
  type PanelOrder,
  type PanelRow,
} from "./projectPanel";
import { WindowedList } from "../frame/WindowedList";
import { sizeParams } from "./explorer";
import { translate } from "../core/texts";
import "./ProjectPanel.css";

export interface ProjectPanelProps {
  unitId: string;
  look?: PanelLook;
  /** The 3D area passes its own filter set. */
  filters?: "default" | "three";
  /** The 3D area's folder menu: sends a folder (null for the root) with its name to Blender. */
  onSendFolder?: ((folder: string | null, name: string) => void) | undefined;
}

interface FolderMenu {
  x: number;
  y: number;
  folder: string | null;
  name: string;
}

// The row height of ProjectPanel.css: the windowed list lays rows out by it.
const ROW_HEIGHT = 24;
const ORDERS: readonly PanelOrder[] = ["new", "old", "name", "dur", "size"];
const ICON: Record<string, string> = { file: "▦", gen: "✦", comp: "▭", board: "▢", scene: "◇", solid: "■" };
const FILE_ICON: Record<string, string> = { video: "▶", image: "▨", audio: "♪", model: "◈" };

function itemLabel(item: PanelItem): string {
  if (item.kind === "file" && item.fileKind && ["video", "image", "audio", "model"].includes(item.fileKind)) return t(`pp.kind.${item.fileKind}`);
  return t(`pp.kind.${item.kind}`);
}

// The ids of items used in the work: placed somewhere, or their media named in its pages.
function usedIds(unit: Rec, items: readonly PanelItem[]): Set<string> {
  // A row placed into a bin is not thereby used.
  const binIds = new Set(binsOf(unit).map((b) => b.id));
  const placed = isRec(unit.placed) ? Object.entries(unit.placed).filter(([, v]) => !binIds.has(String(v))).map(([k]) => k) : [];
  const pages = (Array.isArray(unit.tabs) ? unit.tabs : []).map((x) => (isRec(x) && typeof x.content === "string" ? x.content : "")).join("\n");
  const used = new Set(placed);
  for (const i of items) if (i.media && pages.includes(i.media)) used.add(i.id);
  return used;
}

export function ProjectPanel({ unitId, look = "default", filters = "default", onSendFolder }: ProjectPanelProps) {
  const unit = useSlice(appStore, (s) => s.data?.units.find((u) => u.id === unitId) ?? null);
  const media = useSlice(appStore, (s) => s.data?.media);
  const prefs = getUiPrefs();
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<PanelFilter>(filters === "three" ? "all" : ((prefs.projSmart as PanelFilter) ?? "all"));
  const [order, setOrder] = useState<PanelOrder>((prefs.projSort as PanelOrder) ?? "new");
  const [selected, setSelected] = useState<string[]>([]);
  const [folded, setFolded] = useState<Set<string>>(new Set());
  const [dropOn, setDropOn] = useState<string | null>(null);
  const [menu, setMenu] = useState<FolderMenu | null>(null);

  const items = useMemo(() => (unit ? panelItems(unit, media ?? []) : []), [unit, media]);
  const bins = useMemo(() => (unit ? binsOf(unit) : []), [unit]);
  const rowsById = useMemo(() => new Map((media ?? []).filter(isRec).map((r) => [String(r.id), r])), [media]);
  const used = useMemo(() => (unit ? usedIds(unit, items) : new Set<string>()), [unit, items]);
  const rows = useMemo(() => visibleRows(items, bins, { search, filter, order, look, used, folded }), [items, bins, search, filter, order, look, used, folded]);
  if (!unit) return null;
  const visible = rows.filter((r) => r.kind === "item").map((r) => r.id);
  const filterSet = filters === "three" ? THREE_FILTERS : DEFAULT_FILTERS;

  const change = (next: Rec) => {
    const doc = appStore.getState().data;
    if (doc) appStore.getState().persist({ ...doc, units: doc.units.map((u) => (u.id === unitId ? next : u)) });
  };

  const onDrop = (e: DragEvent, bin: string | null) => {
    e.preventDefault();
    e.stopPropagation();
    setDropOn(null);
    const own = e.dataTransfer.getData(PROJ_ITEMS_TYPE);
    if (own) {
      try {
        const ids = JSON.parse(own) as unknown;
        if (Array.isArray(ids)) change(moveIntoBin(unit, ids.map(String), bin));
      } catch {
        // not a list of ours: nothing moves
      }
      return;
    }
    const disk = e.dataTransfer.getData(DISK_PATH_TYPE);
    if (disk) {
      void importToProject(unit, { paths: [disk], bin });
      return;
    }
    const files = [...e.dataTransfer.files];
    if (files.length > 0) void importToProject(unit, { files, bin });
  };
  const folderMenu = (folder: string | null, name: string) =>
    onSendFolder
      ? {
          onContextMenu: (e: MouseEvent) => {
            // A file's row is no folder: the list's menu is the root's alone.
            if (folder === null && e.target instanceof Element && e.target.closest("[data-pp-item]")) return;
            e.preventDefault();
            e.stopPropagation();
            setMenu({ x: e.clientX, y: e.clientY, folder, name });
          },
        }
      : {};
  const dropZone = (bin: string | null) => ({
    onDragOver: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setDropOn(bin ?? "");
    },
    onDragLeave: () => setDropOn(null),
    onDrop: (e: DragEvent) => onDrop(e, bin),
  });

  const renderRow = (row: PanelRow) =>
    row.kind === "bin" ? (
      <div
        key={`bin:${row.id}`}
        className={`qn-pp__row qn-pp__row--bin${dropOn === row.id ? " qn-pp__row--drop" : ""}`}
        style={{ paddingLeft: 8 + row.depth * 14 }}
        data-pp-bin={row.id}
        draggable
        onDragStart={(e) => {
          e.dataTransfer.setData(PROJ_ITEMS_TYPE, JSON.stringify([row.id]));
          e.dataTransfer.setData("text/plain", row.bin!.name);
          e.dataTransfer.effectAllowed = "copyMove";
        }}
        onClick={() => setFolded((s) => {
          const next = new Set(s);
          if (next.has(row.id)) next.delete(row.id);
          else next.add(row.id);
          return next;
        })}
        {...dropZone(row.id)}
        {...folderMenu(row.id, row.bin!.name)}
      >
        <span className="qn-pp__twist">{folded.has(row.id) ? "▸" : "▾"}</span>
        <span className="qn-pp__icon">📁</span>
        <span className="qn-pp__name">{row.bin!.name}</span>
      </div>
    ) : (
      <div
        key={row.id}
        className={`qn-pp__row${selected.includes(row.id) ? " qn-pp__row--on" : ""}`}
        style={{ paddingLeft: 22 + row.depth * 14 }}
        data-pp-item={row.id}
        data-pp-kind={row.item!.kind}
        draggable
        onDragStart={(e) => {
          for (const [type, value] of Object.entries(dragData(row.item!, selected, items))) e.dataTransfer.setData(type, value);
          e.dataTransfer.effectAllowed = "copyMove";
        }}
        onClick={(e) => setSelected(clickSelect(selected, row.id, { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey }, visible))}
      >
        <span className="qn-pp__icon" style={row.item!.kind === "solid" ? { color: String(row.item!.raw.color) } : undefined}>
          {(row.item!.fileKind && FILE_ICON[row.item!.fileKind]) || ICON[row.item!.kind]}
        </span>
        <span className="qn-pp__name" title={row.item!.name}>
          {row.item!.name || t("common.file_lc")}
        </span>
        <span className="qn-pp__chip">{itemLabel(row.item!)}</span>
        {row.item!.media && rowsById.has(row.item!.media) && <MediaRowStatus row={rowsById.get(row.item!.media)!} />}
        {row.item!.size > 0 && <span className="qn-pp__size">{translate(sizeParams(row.item!.size).key, { v0: sizeParams(row.item!.size).v0 })}</span>}
      </div>
    );

  return (
    <div
      className="qn-pp"
      data-project-panel={unitId}
      tabIndex={0}
      onClick={() => setMenu(null)}
      onKeyDown={(e) => {
        if ((e.key !== "Delete" && e.key !== "Backspace") || e.target instanceof HTMLInputElement) return;
        e.preventDefault();
        const ids = selected.filter((id) => ["file", "gen", "solid"].includes(items.find((i) => i.id === id)?.kind ?? ""));
        if (ids.length > 0) void deletePanelItems(unitId, ids).then((done) => done && setSelected([]));
      }}
      {...dropZone(null)}
    >
      <div className="qn-pp__bar">
        <input className="qn-pp__search" data-pp-search placeholder={t("pp.search")} value={search} onChange={(e) => setSearch(e.target.value)} />
        {look === "v1" && (
          <select
            className="qn-pp__order"
            aria-label={t("pp.order")}
            value={order}
            onChange={(e) => {
              setOrder(e.target.value as PanelOrder);
              patchUiPrefs({ projSort: e.target.value });
            }}
          >
            {ORDERS.map((o) => (
              <option key={o} value={o}>
                {t(`pp.order.${o}`)}
              </option>
            ))}
          </select>
        )}
      </div>
      <div className="qn-pp__chips" role="tablist">
        {filterSet.map((f) => (
          <button
            key={f}
            type="button"
            role="tab"
            aria-selected={filter === f}
            className={filter === f ? "on" : ""}
            data-pp-filter={f}
            onClick={() => {
              setFilter(f);
              if (filters !== "three") patchUiPrefs({ projSmart: f });
            }}
          >
            {t(`pp.filter.${f}`)}
          </button>
        ))}
      </div>
      <WindowedList
        className={`qn-pp__list${dropOn === "" ? " qn-pp__list--drop" : ""}`}
        data-pp-count={visible.length}
        {...folderMenu(null, "")}
        count={rows.length}
        rowHeight={ROW_HEIGHT}
        renderRow={(i) => renderRow(rows[i]!)}
        after={rows.length === 0 && <div className="qn-pp__empty">{t(search || filter !== "all" ? "common.nothing_found" : "pp.empty")}</div>}
      />
      {menu && onSendFolder && (
        <div className="qn-pp__menu" role="menu" style={{ left: menu.x, top: menu.y }} data-pp-menu={menu.folder ?? ""}>
          <button
            type="button"
            role="menuitem"
            data-pp-menu-item="send"
            onClick={(e) => {
              e.stopPropagation();
              setMenu(null);
              onSendFolder(menu.folder, menu.name);
            }}
          >
            {t("d3.send")}
          </button>
        </div>
      )}
    </div>
  );
}
