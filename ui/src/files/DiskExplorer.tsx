// The disk explorer beside a work: its folder, the storage, the desktop,
// downloads and the drives. Listings, expanded folders and the selection live
// here only and start afresh when the place changes.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent, type ReactElement } from "react";
import { libraryPathForRow, type LibraryRow } from "../core/media/refs";
import { isRec, type Rec } from "../core/model/types";
import { messageOf } from "../core/native/errors";
import { openerApi } from "../core/native/opener";
import { projfsApi, type ProjfsEntry } from "../core/native/projfs";
import { machineApi } from "../core/native/shell";
import { appStore } from "../core/store";
import { useSlice } from "../core/store/observable";
import { t, translate } from "../core/texts";
import {
  changeRelists,
  cut80,
  DISK_PATH_TYPE,
  explorerLines,
  explorerPlaces,
  foldersBetween,
  nextFolderName,
  placeFor,
  shownEntries,
  sizeParams,
  type ExplorerLine,
  type Listing,
  type Place,
} from "./explorer";
import { WindowedList, type WindowedListHandle } from "../frame";
import { joinPath, parentPath, pathKey } from "./pathKey";
import "./DiskExplorer.css";

export interface DiskExplorerProps {
  unitId: string;
  onImportPaths?: (paths: string[]) => void;
  reveal?: { path: string; n: number } | null;
  /** The file preview of the media rows; without it a file opens in the system. */
  onPreview?: (path: string) => void;
}

// The row height of DiskExplorer.css: the windowed list lays rows out by it.
const ROW_HEIGHT = 24;
interface Menu {
  x: number;
  y: number;
  entry: ProjfsEntry | null;
  dir: string;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

// The path keys of the task's media: their outside path, else their stored library path.
function useMediaKeys(unitId: string): Set<string> {
  const media = useSlice(appStore, (s) => s.data?.media);
  const [keys, setKeys] = useState<Set<string>>(new Set());
  useEffect(() => {
    let live = true;
    const rows = (media ?? []).filter((r): r is Rec => isRec(r) && r.homeId === unitId);
    void Promise.all(rows.map((r) => (text(r.extPath) !== "" ? text(r.extPath) : libraryPathForRow(r as LibraryRow).catch(() => ""))))
      .then((paths) => live && setKeys(new Set(paths.filter((p) => p !== "").map(pathKey))));
    return () => {
      live = false;
    };
  }, [media, unitId]);
  return keys;
}

export function DiskExplorer({ unitId, onImportPaths, reveal, onPreview }: DiskExplorerProps) {
  const root = useSlice(appStore, (s) => text(s.data?.units.find((u) => u.id === unitId)?.root));
  const [disk, setDisk] = useState<unknown>(null);
  const [placeId, setPlaceId] = useState<string>("project");
  const [listings, setListings] = useState<Map<string, Listing>>(new Map());
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [error, setError] = useState<string | null>(null);
  const mediaKeys = useMediaKeys(unitId);
  const scroller = useRef<WindowedListHandle>(null);

  useEffect(() => {
    void machineApi.diskPlaces().then(setDisk, () => setDisk(null));
  }, []);
  const places = useMemo(() => explorerPlaces(root, disk), [root, disk]);
  const place: Place | null = places.find((p) => p.id === placeId) ?? places[0] ?? null;

  const list = useCallback(async (dir: string) => {
    let answer: Listing;
    try {
      answer = shownEntries(await projfsApi.scan(dir));
    } catch {
      answer = "error";
    }
    setListings((m) => new Map(m).set(dir, answer));
    return answer;
  }, []);

  const openRef = useRef(open);
  openRef.current = open;
  const relist = useCallback(() => {
    if (!place) return;
    void list(place.path);
    for (const dir of openRef.current) void list(dir);
  }, [place?.path, list]);

  // A new place starts afresh; the project place is watched too.
  useEffect(() => {
    setListings(new Map());
    setOpen(new Set());
    setSelected(null);
    setRenaming(null);
    if (!place) return;
    void list(place.path);
    if (place.id === "project") void projfsApi.watch([place.path]).catch(() => undefined);
  }, [place?.id, place?.path, list]);

  useEffect(() => {
    if (!place) return;
    const id = place.id;
    const path = place.path;
    let stop: (() => void) | null = null;
    let live = true;
    void projfsApi
      .onChanged((paths) => {
        if (changeRelists(id, path, paths)) relist();
      })
      .then((off) => (live ? (stop = off) : off()));
    const onFocus = () => {
      if (id === "project") relist();
    };
    window.addEventListener("focus", onFocus);
    return () => {
      live = false;
      stop?.();
      window.removeEventListener("focus", onFocus);
    };
  }, [place?.id, place?.path, relist]);

  // Revealing: the place with the longest prefix, the folders on the way opened, the row shown.
  const [pendingReveal, setPendingReveal] = useState<string | null>(null);
  useEffect(() => {
    if (!reveal?.path) return;
    const target = placeFor(places, reveal.path);
    if (!target) return;
    setPlaceId(target.id);
    setPendingReveal(reveal.path);
  }, [reveal?.path, reveal?.n, places]);
  useEffect(() => {
    if (!pendingReveal || !place || !placeFor([place], pendingReveal)) return;
    const path = pendingReveal;
    setPendingReveal(null);
    const folders = foldersBetween(place.path, path);
    void (async () => {
      for (const dir of folders) await list(dir);
      setOpen((s) => new Set([...s, ...folders]));
      setSelected(path);
      window.setTimeout(() => setScrollTo(path), 120);
    })();
  }, [pendingReveal, place?.path, list]);

  // Only the rows in view are drawn: a row to show is scrolled into the window by its line.
  const lines = useMemo(() => (place ? explorerLines(listings, open, place.path) : []), [listings, open, place?.path]);
  const [scrollTo, setScrollTo] = useState<string | null>(null);
  useEffect(() => {
    if (scrollTo === null) return;
    const at = lines.findIndex((l) => "entry" in l && l.entry.path === scrollTo);
    if (at < 0) return;
    setScrollTo(null);
    scroller.current?.scrollToIndex(at);
  }, [scrollTo, lines]);

  const toggle = (dir: string) => {
    setOpen((s) => {
      const next = new Set(s);
      if (next.has(dir)) next.delete(dir);
      else {
        next.add(dir);
        void list(dir);
      }
      return next;
    });
  };

  const newFolder = async (dir: string) => {
    setMenu(null);
    const listed = listings.get(dir);
    const names = Array.isArray(listed) ? listed.map((e) => e.name) : [];
    const name = nextFolderName(t("fx.new_folder"), names);
    const path = joinPath(dir, name);
    try {
      await projfsApi.mkdir(path);
    } catch (e) {
      setError(translate("fx.mkdir_failed", { v0: cut80(messageOf(e)) }));
      return;
    }
    setError(null);
    if (dir !== place?.path) setOpen((s) => new Set(s).add(dir));
    await list(dir);
    setSelected(path);
    setRenaming(path);
    setScrollTo(path);
  };

  const rename = async (entry: ProjfsEntry, name: string) => {
    setRenaming(null);
    const clean = name.trim();
    if (clean === "" || clean === entry.name) return;
    try {
      await projfsApi.rename(entry.path, clean);
      setError(null);
    } catch (e) {
      setError(translate("fx.rename_failed", { v0: cut80(messageOf(e)) }));
    }
    void list(parentPath(entry.path));
  };

  const preview = (path: string) => (onPreview ? onPreview(path) : void openerApi.openPath(path).catch(() => undefined));

  const onMenu = (e: MouseEvent, entry: ProjfsEntry | null, dir: string) => {
    e.preventDefault();
    e.stopPropagation();
    if (entry) setSelected(entry.path);
    setMenu({ x: e.clientX, y: e.clientY, entry, dir });
  };

  const onDrag = (e: DragEvent, entry: ProjfsEntry) => {
    e.dataTransfer.setData(DISK_PATH_TYPE, entry.path);
    e.dataTransfer.setData("text/plain", entry.path);
    e.dataTransfer.effectAllowed = "copyLink";
  };

  const renderLine = (line: ExplorerLine): ReactElement => {
    if ("unreadable" in line) {
      return (
        <div key={`${line.unreadable}:err`} className="qn-fx__note qn-fx__note--bad qn-fx__note--row" style={{ paddingLeft: 8 + line.depth * 14 }} data-fx-unreadable={line.unreadable}>
          {t("fx.unreadable")}
        </div>
      );
    }
    const { entry, depth, parent } = line;
    const expanded = entry.dir && open.has(entry.path);
    const size = sizeParams(entry.size);
    return (
      <div
        key={entry.path}
        className={`qn-fx__row${selected === entry.path ? " qn-fx__row--on" : ""}${entry.missing ? " qn-fx__row--missing" : ""}`}
        style={{ paddingLeft: 8 + depth * 14 }}
        data-fx-row={entry.path}
        data-fx-dir={entry.dir ? "" : undefined}
        draggable={!entry.dir && renaming !== entry.path}
        onDragStart={(e) => onDrag(e, entry)}
        onClick={() => {
          setSelected(entry.path);
          if (entry.dir) toggle(entry.path);
        }}
        onDoubleClick={() => !entry.dir && preview(entry.path)}
        onContextMenu={(e) => onMenu(e, entry, entry.dir ? entry.path : parent)}
      >
        <span className="qn-fx__twist">{entry.dir ? (expanded ? "▾" : "▸") : ""}</span>
        <span className="qn-fx__icon" aria-hidden="true">
          {entry.dir ? "📁" : "📄"}
        </span>
        {renaming === entry.path ? (
          <input
            className="qn-fx__rename"
            data-fx-rename
            defaultValue={entry.name}
            autoFocus
            onFocus={(e) => e.currentTarget.select()}
            onClick={(e) => e.stopPropagation()}
            onKeyDown={(e) => {
              e.stopPropagation();
              if (e.key === "Enter") void rename(entry, e.currentTarget.value);
              else if (e.key === "Escape") setRenaming(null);
            }}
            onBlur={(e) => void rename(entry, e.currentTarget.value)}
          />
        ) : (
          <span className="qn-fx__name" title={entry.path}>
            {entry.name}
            {entry.link ? " ↗" : ""}
          </span>
        )}
        {!entry.dir && mediaKeys.has(pathKey(entry.link && entry.target ? entry.target : entry.path)) && (
          <span className="qn-fx__badge" data-fx-in-project>
            {t("fx.in_project")}
          </span>
        )}
        {!entry.dir && <span className="qn-fx__size">{translate(size.key, { v0: size.v0 })}</span>}
      </div>
    );
  };

  const menuItems = (m: Menu): { key: string; label: string; run: () => void }[] => {
    const e = m.entry;
    const items: { key: string; label: string; run: () => void }[] = [];
    if (e && !e.dir) {
      if (onImportPaths) items.push({ key: "import", label: t("fx.import"), run: () => onImportPaths([e.path]) });
      items.push({ key: "preview", label: t("fx.preview"), run: () => preview(e.path) });
    }
    const target = e?.path ?? m.dir;
    items.push({ key: "reveal", label: t("fx.reveal"), run: () => void openerApi.revealItemInDir(target).catch(() => undefined) });
    if (!e || e.dir) items.push({ key: "mkdir", label: t("fx.new_folder"), run: () => void newFolder(m.dir) });
    if (e) items.push({ key: "rename", label: t("fx.rename"), run: () => setRenaming(e.path) });
    return items;
  };

  if (!place) return <div className="qn-fx qn-fx__note" data-disk-explorer>{t("fx.nothing")}</div>;
  const listedRoot = listings.get(place.path);
  return (
    <div className="qn-fx" data-disk-explorer data-fx-place={place.id} onClick={() => setMenu(null)}>
      <div className="qn-fx__bar">
        <select
          className="qn-fx__places"
          aria-label={t("fx.place_label")}
          data-fx-places
          value={place.id}
          onChange={(e) => setPlaceId(e.target.value)}
        >
          {places.map((p) => (
            <option key={p.id} value={p.id}>
              {p.id.startsWith("drive:") ? p.label : t(p.label)}
            </option>
          ))}
        </select>
        <button type="button" className="qn-fx__btn" title={t("fx.new_folder")} data-fx-mkdir onClick={() => void newFolder(place.path)}>
          ＋
        </button>
        <button type="button" className="qn-fx__btn" title={t("fx.reread")} data-fx-reread onClick={relist}>
          ⟳
        </button>
      </div>
      {error && (
        <div className="qn-fx__note qn-fx__note--bad" data-fx-error>
          {error}
        </div>
      )}
      <WindowedList
        ref={scroller}
        className="qn-fx__list"
        data-fx-listed={listedRoot === undefined ? undefined : Array.isArray(listedRoot) ? String(listedRoot.length) : "error"}
        data-fx-lines={lines.length}
        onContextMenu={(e) => onMenu(e, null, place.path)}
        count={lines.length}
        rowHeight={ROW_HEIGHT}
        renderRow={(i) => renderLine(lines[i]!)}
        after={Array.isArray(listedRoot) && listedRoot.length === 0 && <div className="qn-fx__note">{t("fx.empty_folder")}</div>}
      />
      {menu && (
        <div className="qn-fx__menu" role="menu" style={{ left: menu.x, top: menu.y }} data-fx-menu>
          {menuItems(menu).map((item) => (
            <button
              key={item.key}
              type="button"
              role="menuitem"
              data-fx-menu-item={item.key}
              onClick={(e) => {
                e.stopPropagation();
                setMenu(null);
                item.run();
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
