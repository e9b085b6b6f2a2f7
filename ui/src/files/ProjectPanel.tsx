// The project panel of one work: its files, generations, solids, boards and
// scenes in bins, with search, filters, orders, selection, dragging out and
// dropping in (its own items, disk paths from the explorer, system files).
import { useMemo, useRef, useState, type DragEvent, type MouseEvent, type PointerEvent, type ReactElement } from "react";
import { isRec, type Rec } from "../core/model/types";
import { getUiPrefs, patchUiPrefs } from "../core/settings/ui";
import { appStore } from "../core/store";
import { useSlice } from "../core/store/observable";
import { t, translate } from "../core/texts";
import { DISK_PATH_TYPE, sizeParams } from "./explorer";
import { importToProject } from "./importToProject";
import { MediaRowStatus } from "./MediaRowStatus";
import { MediaTile } from "./MediaTile";
import { fileUriPaths } from "./uriList";
import { requestUriDropPaths, elementWithin, startPageDrag, useOutsideDrop, WindowedList } from "../frame";
import { canUndoPanelDelete, deletePanelItems, undoPanelDelete } from "./panelDelete";
import { hotkeyMatches } from "../core/hotkeys";
import {
  binsOf,
  clickSelect,
  DEFAULT_FILTERS,
  dragData,
  gridLines,
  itemKindLabel,
  libraryItems,
  moveIntoBin,
  offersLibrary,
  addSolid,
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
import "./ProjectPanel.css";

export interface ProjectPanelProps {
  unitId: string;
  look?: PanelLook;
  /** The 3D area passes its own filter set. */
  filters?: "default" | "three";
  /** The 3D area's folder menu: sends a folder (null for the root) with its name to Blender. */
  onSendFolder?: ((folder: string | null, name: string) => void) | undefined;
  /** The bar's import button; the panel draws none without it. */
  onImport?: (() => void) | undefined;
  importDisabled?: boolean | undefined;
  /** A line of the host's own about the item (the editor: its source's duration or size); null for none. */
  itemMeta?: ((item: PanelItem) => string | null) | undefined;
  /** The host's menu of an item; true when it opened one. */
  onItemMenu?: ((item: PanelItem, at: { x: number; y: number }) => boolean) | undefined;
  /** The host's own items after the work's (the editor: its compositions), and the work's items they stand for. */
  extraItems?: readonly PanelItem[] | undefined;
  hiddenIds?: ReadonlySet<string> | undefined;
  /** Opening an item (a double click); true when the host did. */
  onOpenItem?: ((item: PanelItem) => boolean) | undefined;
  /** What dragging the item carries besides the panel's own data. */
  itemDrag?: ((item: PanelItem) => Record<string, string> | null) | undefined;
  /** Deleting selected host items (the Delete key); the work's own go the usual way. */
  onDeleteExtra?: ((items: PanelItem[]) => void) | undefined;
  /** How the host renames the item (F2, in place), or null when it cannot be renamed here. */
  renameOf?: ((item: PanelItem) => ((name: string) => void) | null) | undefined;
  /** The items picked by a click (the editor places the picked file with its edit keys). */
  onPick?: ((item: PanelItem) => void) | undefined;
  /** The address of a host item's picture (the editor: a sequence's first frame), or null. */
  itemPicture?: ((item: PanelItem) => string | null) | undefined;
  /** The bar's new-composition button; none without it. */
  onNewComp?: (() => void) | undefined;
  /** The size of new solids (the editor: its composition's); without it the bar offers none. */
  solidSize?: { w: number; h: number } | undefined;
}

interface FolderMenu {
  x: number;
  y: number;
  folder: string | null;
  name: string;
}

// The row height and the tile box of ProjectPanel.css: the windowed list lays rows and tile lines out by them;
// a tile is at least TILE_W wide with its gap, and the columns stretch to fill the line.
const ROW_HEIGHT = 24;
const TILE_W = 92;
const TILE_H = 96;
type PanelView = "list" | "grid";
type PanelSource = "work" | "library";
const ORDERS: readonly PanelOrder[] = ["new", "old", "name", "dur", "size"];
const ICON: Record<string, string> = { file: "▦", gen: "✦", comp: "▭", board: "▢", scene: "◇", solid: "■" };
const FILE_ICON: Record<string, string> = { video: "▶", image: "▨", audio: "♪", model: "◈" };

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

/** A row of tab buttons, the chosen one lit; each button carries its value in `attr`. */
function TabRow<T extends string>(p: { className: string; values: readonly T[]; value: T; attr: string; label: (v: T) => string; onPick: (v: T) => void }) {
  return (
    <div className={p.className} role="tablist">
      {p.values.map((v) => (
        <button key={v} type="button" role="tab" aria-selected={p.value === v} className={p.value === v ? "on" : ""} {...{ [p.attr]: v }} onClick={() => p.onPick(v)}>
          {p.label(v)}
        </button>
      ))}
    </div>
  );
}

export function ProjectPanel({ unitId, look = "default", filters = "default", onSendFolder, onImport, importDisabled, itemMeta, onItemMenu, extraItems, hiddenIds, onOpenItem, itemDrag, onDeleteExtra, renameOf, onPick, itemPicture, onNewComp, solidSize }: ProjectPanelProps) {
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
  const [view, setView] = useState<PanelView>(prefs.projView === "grid" ? "grid" : "list");
  const [source, setSource] = useState<PanelSource>("work");
  const [width, setWidth] = useState(0);
  const [renaming, setRenaming] = useState<{ item: PanelItem; name: string } | null>(null);
  // The library is a second list to look at and drag from: nothing drops into it or leaves it.
  const library = source === "library" && offersLibrary(look);

  const workItems = useMemo(
    () => (unit ? [...panelItems(unit, media ?? []).filter((i) => !hiddenIds?.has(i.id)), ...(extraItems ?? [])] : []),
    [unit, media, extraItems, hiddenIds],
  );
  const libItems = useMemo(() => (library ? libraryItems(media ?? []) : []), [library, media]);
  const items = library ? libItems : workItems;
  const bins = useMemo(() => (unit && !library ? binsOf(unit) : []), [unit, library]);
  const rowsById = useMemo(() => new Map((media ?? []).filter(isRec).map((r) => [String(r.id), r])), [media]);
  const used = useMemo(() => (unit ? usedIds(unit, items) : new Set<string>()), [unit, items]);
  const rows = useMemo(() => visibleRows(items, bins, { search, filter, order, look, used, folded }, library), [items, bins, search, filter, order, look, used, folded, library]);
  const columns = Math.max(1, Math.floor(Math.max(0, width - 8) / TILE_W));
  const lines = useMemo(() => (view === "grid" ? gridLines(rows, columns) : []), [view, rows, columns]);
  const root = useRef<HTMLDivElement>(null);
  // Files the host took for the web view go where they fell: the bin under the point, or the list.
  useOutsideDrop(root, library || !unit ? null : ({ paths, x, y }) => {
    const at = root.current ? elementWithin(root.current, x, y) : null;
    const bin = at?.closest<HTMLElement>("[data-pp-bin]")?.dataset.ppBin ?? null;
    void importToProject(unit, { paths, bin });
  });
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
    if (files.length > 0) {
      void importToProject(unit, { files, bin });
      return;
    }
    // A file manager's drop may come only as its list of file URIs, which the view may keep to itself: the host has their real paths.
    if (!e.dataTransfer.types?.includes("text/uri-list")) return;
    const paths = fileUriPaths(e.dataTransfer.getData("text/uri-list"));
    if (paths.length > 0) void importToProject(unit, { paths, bin });
    else void requestUriDropPaths().then((got) => got && void importToProject(unit, { paths: got, bin }));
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
  const dropZone = (bin: string | null) => (library ? {} : {
    onDragOver: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setDropOn(bin ?? "");
    },
    onDragLeave: () => setDropOn(null),
    onDrop: (e: DragEvent) => onDrop(e, bin),
  });

  // Rows and tiles are dragged by the pointer, so that a quick flick onto the timeline lands too.
  const dragFrom = (e: PointerEvent, label: string, data: () => Record<string, string>) => {
    if (e.button !== 0 || (e.target instanceof Element && e.target.closest("input, button, a, [data-pp-rename]"))) return;
    startPageDrag(e.nativeEvent, { data, label, effectAllowed: "copyMove" });
  };
  // What a bin's row and tile share: its drag, its fold, its drop and its menu.
  const binProps = (row: PanelRow) => ({
    "data-pp-bin": row.id,
    onPointerDown: (e: PointerEvent) => dragFrom(e, row.bin!.name, () => ({ [PROJ_ITEMS_TYPE]: JSON.stringify([row.id]), "text/plain": row.bin!.name })),
    onClick: () =>
      setFolded((s) => {
        const next = new Set(s);
        if (next.has(row.id)) next.delete(row.id);
        else next.add(row.id);
        return next;
      }),
    ...dropZone(row.id),
    ...folderMenu(row.id, row.bin!.name),
  });
  // What an item's row and tile share: its drag and its selection.
  const itemProps = (row: PanelRow) => ({
    "data-pp-item": row.id,
    "data-pp-kind": row.item!.kind,
    "data-pp-file-kind": row.item!.fileKind ?? undefined,
    onPointerDown: (e: PointerEvent) => dragFrom(e, row.item!.name, () => ({ ...dragData(row.item!, selected, items), ...itemDrag?.(row.item!) })),
    onClick: (e: MouseEvent) => {
      setSelected(clickSelect(selected, row.id, { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey }, visible));
      onPick?.(row.item!);
    },
    ...(onOpenItem && { onDoubleClick: (e: MouseEvent) => onOpenItem(row.item!) && e.stopPropagation() }),
    ...(onItemMenu && {
      onContextMenu: (e: MouseEvent) => {
        if (!onItemMenu(row.item!, { x: e.clientX, y: e.clientY })) return;
        e.preventDefault();
        e.stopPropagation();
      },
    }),
  });
  const icon = (item: PanelItem) => (
    <span className="qn-pp__icon" style={item.kind === "solid" ? { color: String(item.raw.color) } : undefined}>
      {(item.fileKind && FILE_ICON[item.fileKind]) || ICON[item.kind]}
    </span>
  );
  const mediaOf = (item: PanelItem) => (item.media ? rowsById.get(item.media) : undefined);
  const renameField = (item: PanelItem) => (
    <input
      className="qn-pp__rename"
      data-pp-rename
      autoFocus
      value={renaming!.name}
      onChange={(e) => setRenaming({ item, name: e.target.value })}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape") setRenaming(null);
        if (e.key !== "Enter") return;
        if (renaming!.name.trim()) renameOf?.(item)?.(renaming!.name.trim());
        setRenaming(null);
      }}
      onBlur={() => setRenaming(null)}
    />
  );

  const renderRow = (row: PanelRow): ReactElement => {
    if (row.kind === "bin") {
      return (
        <div key={`bin:${row.id}`} className={`qn-pp__row qn-pp__row--bin${dropOn === row.id ? " qn-pp__row--drop" : ""}`} style={{ paddingLeft: 8 + row.depth * 14 }} {...binProps(row)}>
          <span className="qn-pp__twist">{folded.has(row.id) ? "▸" : "▾"}</span>
          <span className="qn-pp__icon">📁</span>
          <span className="qn-pp__name">{row.bin!.name}</span>
        </div>
      );
    }
    const item = row.item!;
    const shown = mediaOf(item);
    const meta = itemMeta?.(item);
    return (
      <div key={row.id} className={`qn-pp__row${selected.includes(row.id) ? " qn-pp__row--on" : ""}`} style={{ paddingLeft: 22 + row.depth * 14 }} {...itemProps(row)}>
        {icon(item)}
        {renaming?.item.id === row.id ? (
          renameField(item)
        ) : (
          <span className="qn-pp__name" title={item.name}>
            {item.name || t("common.file_lc")}
          </span>
        )}
        <span className="qn-pp__chip">{itemKindLabel(item)}</span>
        {shown && <MediaRowStatus row={shown} />}
        {meta && <span className="qn-pp__meta" data-pp-meta>{meta}</span>}
        {item.size > 0 && <span className="qn-pp__size">{translate(sizeParams(item.size).key, { v0: sizeParams(item.size).v0 })}</span>}
      </div>
    );
  };

  const renderTile = (row: PanelRow): ReactElement => {
    if (row.kind === "bin") {
      return (
        <div key={`bin:${row.id}`} className={`qn-pp__tile qn-pp__tile--bin${dropOn === row.id ? " qn-pp__tile--drop" : ""}`} title={row.bin!.name} {...binProps(row)}>
          <span className="qn-pp__thumb">{folded.has(row.id) ? "📁" : "📂"}</span>
          <span className="qn-pp__tname">{row.bin!.name}</span>
        </div>
      );
    }
    const item = row.item!;
    const shown = mediaOf(item);
    const picture = shown ? null : itemPicture?.(item);
    return (
      <div key={row.id} className={`qn-pp__tile${selected.includes(row.id) ? " qn-pp__tile--on" : ""}`} title={[item.name, itemKindLabel(item), itemMeta?.(item)].filter(Boolean).join(" · ")} {...itemProps(row)}>
        <span className="qn-pp__thumb">{shown ? <MediaTile row={shown} size={56} /> : picture ? <img src={picture} alt="" draggable={false} data-pp-picture /> : icon(item)}</span>
        {renaming?.item.id === row.id ? renameField(item) : <span className="qn-pp__tname">{item.name || t("common.file_lc")}</span>}
      </div>
    );
  };

  return (
    <div
      ref={root}
      className="qn-pp"
      data-project-panel={unitId}
      tabIndex={0}
      onClick={() => setMenu(null)}
      onKeyDown={(e) => {
        if (e.target instanceof HTMLInputElement || library) return;
        const one = selected.length === 1 ? items.find((i) => i.id === selected[0]) : undefined;
        if (e.key === "F2" && one && renameOf?.(one)) {
          e.preventDefault();
          setRenaming({ item: one, name: one.name });
          return;
        }
        // The undo key in the panel takes its delete back first: the area's own undo (the editor's timeline) knows nothing of it.
        if ((hotkeyMatches(e, "edit.undo") || hotkeyMatches(e, "notes.undo")) && canUndoPanelDelete()) {
          e.preventDefault();
          e.stopPropagation();
          void undoPanelDelete();
          return;
        }
        if (e.key !== "Delete" && e.key !== "Backspace") return;
        e.preventDefault();
        const extra = extraItems?.filter((i) => selected.includes(i.id)) ?? [];
        if (extra.length > 0) onDeleteExtra?.(extra);
        const ids = selected.filter((id) => !extra.some((i) => i.id === id) && ["file", "gen", "solid"].includes(items.find((i) => i.id === id)?.kind ?? ""));
        if (ids.length > 0) void deletePanelItems(unitId, ids).then((done) => done && setSelected([]));
      }}
      {...dropZone(null)}
    >
      {offersLibrary(look) && (
        <TabRow
          className="qn-pp__sources"
          values={["work", "library"] as const}
          value={source}
          attr="data-pp-source-tab"
          label={(v) => t(`pp.source.${v}`)}
          onPick={(v) => {
            setSource(v);
            setSelected([]);
          }}
        />
      )}
      <div className="qn-pp__bar">
        {onImport && (
          <button type="button" className="qn-pp__import" data-pp-import disabled={importDisabled} onClick={onImport}>
            {t("pp.import")}
          </button>
        )}
        {onNewComp && (
          <button type="button" className="qn-pp__import" data-pp-new-comp disabled={importDisabled} title={t("pp.new_comp")} onClick={onNewComp}>
            {t("pp.new_comp_short")}
          </button>
        )}
        {solidSize && (
          <button type="button" className="qn-pp__import" data-pp-new-solid disabled={importDisabled} title={t("pp.new_solid")} onClick={() => change(addSolid(unit, solidSize, (n) => t("pp.solid_name", { v0: n })))}>
            {t("pp.new_solid_short")}
          </button>
        )}
        <input className="qn-pp__search" data-pp-search placeholder={t("pp.search")} value={search} onChange={(e) => setSearch(e.target.value)} />
        <button
          type="button"
          className="qn-pp__look"
          data-pp-view-toggle={view === "grid" ? "list" : "grid"}
          title={t(view === "grid" ? "pp.view.list" : "pp.view.grid")}
          aria-label={t(view === "grid" ? "pp.view.list" : "pp.view.grid")}
          onClick={() => {
            const next: PanelView = view === "grid" ? "list" : "grid";
            setView(next);
            patchUiPrefs({ projView: next });
          }}
        >
          {view === "grid" ? "☰" : "▦"}
        </button>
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
      <TabRow
        className="qn-pp__chips"
        values={filterSet}
        value={filter}
        attr="data-pp-filter"
        label={(v) => t(`pp.filter.${v}`)}
        onPick={(v) => {
          setFilter(v);
          if (filters !== "three") patchUiPrefs({ projSmart: v });
        }}
      />
      <WindowedList
        className={`qn-pp__list${view === "grid" ? " qn-pp__list--grid" : ""}${dropOn === "" ? " qn-pp__list--drop" : ""}`}
        data-pp-count={visible.length}
        data-pp-view={view}
        data-pp-source={library ? "library" : "work"}
        {...folderMenu(null, "")}
        onWidth={setWidth}
        count={view === "grid" ? lines.length : rows.length}
        rowHeight={view === "grid" ? TILE_H : ROW_HEIGHT}
        renderRow={(i) =>
          view === "grid" ? (
            // The columns share the whole width, so a name has all of it that its tile can give.
            <div key={`line:${i}`} className="qn-pp__tiles" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
              {lines[i]!.map(renderTile)}
            </div>
          ) : (
            renderRow(rows[i]!)
          )
        }
        after={rows.length === 0 && <div className="qn-pp__empty">{t(search || filter !== "all" || library ? "common.nothing_found" : "pp.empty")}</div>}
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
