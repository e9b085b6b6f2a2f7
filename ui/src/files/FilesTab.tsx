// The files tab of a task, note or project: references to media rows of the
// project and links to outside clouds, in the stored order. The files proper
// are attachments kept once per project by the native side.
import { useEffect, useMemo, useState, type DragEvent, type ReactElement } from "react";
import { libraryPathForRow } from "../core/media/refs";
import type { KestrixDocument, Rec } from "../core/model/types";
import { openerApi } from "../core/native/opener";
import { filesApi, storageApi } from "../core/native/storage";
import { appStore } from "../core/store";
import { useSlice } from "../core/store/observable";
import { locale, t } from "../core/texts";
import { appFilesStore, type FilesStore } from "./filesStore";
import {
  addLink,
  addRefs,
  entriesText,
  moveEntry,
  parseEntries,
  removeEntry,
  tabProjectId,
  type FilesEntry,
  type LinkEntry,
  type RefEntry,
} from "./filesTabEntries";
import { ExternalLink } from "./ExternalLink";
import { FilePreview } from "./FilePreview";
import { fileIcon } from "./fileIcon";
import { importAttachments } from "./importFiles";
import { MediaTile } from "./MediaTile";
import { workFolder } from "./workObject";
import { notify } from "../frame";
import "./FilesTab.css";

export const MEDIA_DRAG = "application/x-qnm-media";
const ENTRY_DRAG = "application/x-qn-files-entry";

export interface FilesTabProps {
  value: string;
  onSave: (value: string) => void;
  readOnly?: boolean;
  objectId: string;
  /** The document to read and change; the application's by default. */
  store?: FilesStore;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

function findObject(doc: KestrixDocument | null, id: string): Rec | null {
  if (!doc) return null;
  for (const list of [doc.tasks, doc.notes, doc.projects, doc.units]) {
    const hit = list.find((x) => x.id === id);
    if (hit) return hit;
  }
  return null;
}

export function sizeText(bytes: number): string {
  const mb = bytes / (1024 * 1024);
  if (mb >= 1) return t("ftab.mb", { v0: mb.toLocaleString(locale(), { maximumFractionDigits: 1 }) });
  return t("ftab.kb", { v0: Math.max(1, Math.round(bytes / 1024)).toLocaleString(locale()) });
}

/** Day and genitive month of a stored time ("4 марта"). */
function dateText(at: string): string {
  const d = new Date(at);
  return Number.isNaN(d.getTime()) ? at.slice(0, 10) : d.toLocaleDateString(locale(), { day: "numeric", month: "long" });
}

/** Where the row menu opens: at the pointer, kept inside the window. */
export function rowMenuAt(x: number, y: number, w: number = window.innerWidth, h: number = window.innerHeight): { x: number; y: number } {
  return { x: Math.max(0, Math.min(x, w - 210)), y: Math.max(0, Math.min(y, h - 120)) };
}

async function openRow(row: Rec, reveal: boolean, say: (m: string) => void): Promise<void> {
  try {
    const path = await libraryPathForRow(row);
    await (reveal ? openerApi.revealItemInDir(path) : openerApi.openPath(path));
  } catch {
    say(t(reveal ? "ftab.reveal_failed" : "ftab.open_failed"));
  }
}

function useDocument(store: FilesStore | undefined): KestrixDocument | null {
  const live = useSlice(appStore, (s) => s.data);
  // A store of its own (tests, previews) is read on every render of the tab.
  return store ? store.doc() : live;
}

/** Whether the folder of the first reference's owner is missing on the disk. */
function useMissingFolder(doc: KestrixDocument | null, entries: readonly FilesEntry[]): [string | null, () => void] {
  const first = entries.find((e): e is RefEntry => e.kind === "ref");
  const owner = text(doc?.media.find((r) => r.id === first?.mediaId)?.ownerId);
  const refs = entries.filter((e) => e.kind === "ref").length;
  const media = doc?.media;
  const [missing, setMissing] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    if (owner === "") {
      setMissing(null);
      return;
    }
    filesApi.getFolderPath(owner).then(
      (folder) => live && setMissing(folder ? null : owner),
      () => live && setMissing(owner),
    );
    return () => {
      live = false;
    };
    // Asked again when the references or the media list change.
  }, [owner, refs, media]);
  return [missing, () => setMissing(null)];
}

export function FilesTab({ value, onSave, readOnly = false, objectId, store }: FilesTabProps): ReactElement {
  const docStore = store ?? appFilesStore;
  const doc = useDocument(store);
  const entries = useMemo(() => parseEntries(value), [value]);
  const obj = findObject(doc, objectId);
  const projectId = doc && obj ? tabProjectId(doc.projects, obj) : null;
  const media = doc?.media ?? [];
  const [status, setStatus] = useState("");
  const [over, setOver] = useState(false);
  const [busy, setBusy] = useState(0);
  const [showProject, setShowProject] = useState(false);
  const [cloud, setCloud] = useState<{ name: string; url: string } | null>(null);
  const [preview, setPreview] = useState<Rec | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const [missingOwner, folderBound] = useMissingFolder(doc, entries);
  const save = (next: FilesEntry[]): void => onSave(entriesText(next));

  async function upload(files: File[]): Promise<void> {
    if (files.length === 0 || readOnly || !obj) return;
    if (!projectId) return setStatus(t("ftab.no_project"));
    setBusy(files.length);
    setStatus("");
    try {
      const answer = await importAttachments(obj, files, { store: docStore });
      const ids = answer.results.map((r) => text(r.id)).filter((id) => id !== "");
      save(addRefs(parseEntries(value), ids));
      if (ids.length < files.length) setStatus(t("ftab.partly_saved"));
    } catch {
      setStatus(t("ftab.save_failed"));
    } finally {
      setBusy(0);
    }
  }

  function onDrop(e: DragEvent<HTMLDivElement>): void {
    setOver(false);
    if (readOnly) return;
    e.preventDefault();
    const mediaId = e.dataTransfer.getData(MEDIA_DRAG);
    if (mediaId) return save(addRefs(entries, [mediaId]));
    const moving = e.dataTransfer.getData(ENTRY_DRAG);
    if (moving) return save(moveEntry(entries, moving, null));
    void upload([...e.dataTransfer.files]);
  }

  async function openProject(): Promise<void> {
    const project = doc && projectId ? doc.projects.find((p) => p.id === projectId) : undefined;
    const folder = doc && project ? await workFolder(doc, { projectId: project.id }).catch(() => null) : null;
    if (!folder) return notify(t("ftab.no_folder"), "warn");
    await openerApi.openPath(folder).catch((e: unknown) => notify(t("ftab.reveal_failed_of", { v0: e instanceof Error ? e.message : String(e) }), "warn"));
  }

  async function pointFolder(owner: string): Promise<void> {
    const chosen = await storageApi.pickDirectory(t("ftab.point_title")).catch(() => null);
    if (!chosen) return;
    await filesApi.pointFolderTo(owner, chosen).then(
      () => {
        setStatus("");
        folderBound();
      },
      () => setStatus(t("ftab.point_failed")),
    );
  }

  const projectRows = media
    .filter((r) => projectId !== null && r.projectId === projectId && r.gone !== true)
    .sort((a, b) => text(a.name).localeCompare(text(b.name), locale()));

  return (
    <div
      className={over ? "qn-files-tab qn-files-tab--over" : "qn-files-tab"}
      onDragOver={(e) => {
        if (readOnly) return;
        e.preventDefault();
        const types = [...e.dataTransfer.types];
        if (!over && (types.includes("Files") || types.includes(MEDIA_DRAG))) setOver(true);
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setOver(false);
      }}
      onDrop={onDrop}
      data-busy={busy > 0}
      data-read-only={readOnly ? "" : undefined}
    >
      <div className="qn-files-tab__bar">
        {!readOnly && (
          <label className="qn-files-tab__upload">
            {t("ftab.upload")}
            <input
              type="file"
              multiple
              hidden
              onChange={(e) => {
                const files = [...(e.currentTarget.files ?? [])];
                e.currentTarget.value = "";
                void upload(files);
              }}
            />
          </label>
        )}
        {projectId && (
          <button type="button" onClick={() => setShowProject((v) => !v)} aria-pressed={showProject} data-project-files>
            {t("ftab.project_files")}
          </button>
        )}
        {!readOnly && (
          <button type="button" onClick={() => setCloud(cloud ? null : { name: "", url: "" })}>
            {t("ftab.cloud")}
          </button>
        )}
        <span className="qn-files-tab__grow" />
        <span className="qn-files-tab__status" data-files-status>
          {busy > 0 ? t("ftab.saving", { v0: busy }) : readOnly ? "" : t("ftab.idle")}
        </span>
      </div>
      {status !== "" && (
        <div className="qn-files-tab__error" role="status" data-files-error>
          {status}
        </div>
      )}
      {missingOwner && (
        <div className="qn-files-tab__missing">
          {t("ftab.folder_missing")}
          {!readOnly && (
            <button type="button" onClick={() => void pointFolder(missingOwner)}>
              {t("ftab.point_folder")}
            </button>
          )}
        </div>
      )}
      {cloud && (
        <form
          className="qn-files-tab__cloud"
          onSubmit={(e) => {
            e.preventDefault();
            if (cloud.url.trim() === "") return;
            save(addLink(entries, cloud.name, cloud.url));
            setCloud(null);
          }}
        >
          <input placeholder={t("ftab.cloud_name")} value={cloud.name} onChange={(e) => setCloud({ ...cloud, name: e.target.value })} />
          <input placeholder={t("ftab.cloud_url")} value={cloud.url} onChange={(e) => setCloud({ ...cloud, url: e.target.value })} />
          <button type="submit">{t("ftab.cloud_add")}</button>
        </form>
      )}
      {showProject && (
        <div className="qn-files-tab__project">
          <div className="qn-files-tab__hint">{t("ftab.project_hint")}</div>
          <button type="button" onClick={() => void openProject()}>
            {t("ftab.open_project")}
          </button>
          {projectRows.length === 0 && <div className="qn-files-tab__hint">{t("ftab.project_empty")}</div>}
          {projectRows.map((row) => (
            <div key={text(row.id)} className="qn-files-tab__row" data-media-id={text(row.id)}>
              <MediaTile row={row} />
              <button type="button" className="qn-files-tab__name" title={t("explorer.preview")} onClick={() => setPreview(row)}>
                {text(row.name)}
              </button>
              <span className="qn-files-tab__meta">{typeof row.size === "number" && row.size > 0 ? sizeText(row.size) : ""}</span>
              {text(row.extPath) !== "" && (
                <button type="button" onClick={() => void openRow(row, true, setStatus)}>
                  {t("ftab.reveal")}
                </button>
              )}
              {!readOnly && (
                <button type="button" title={t("ftab.add_ref")} onClick={() => save(addRefs(entries, [text(row.id)]))}>
                  +
                </button>
              )}
            </div>
          ))}
        </div>
      )}
      {entries.length === 0 ? (
        <div className="qn-files-tab__empty">
          {readOnly ? (
            t("ftab.empty_ro")
          ) : (
            <>
              <div>{t("ftab.empty_1")}</div>
              <div>{t("ftab.empty_2")}</div>
            </>
          )}
        </div>
      ) : (
        <ul className="qn-files-tab__list">
          {entries.map((entry) => (
            <li
              key={entry.id}
              className={[
                "qn-files-tab__row",
                entry.kind === "ref" && !media.some((r) => r.id === entry.mediaId) ? "qn-files-tab__row--gone" : "",
                dragging === entry.id ? "qn-files-tab__row--drag" : "",
              ].join(" ")}
              data-entry-id={entry.id}
              draggable={!readOnly}
              onDragStart={(e) => {
                e.dataTransfer.setData(ENTRY_DRAG, entry.id);
                setDragging(entry.id);
              }}
              onDragEnd={() => setDragging(null)}
              onDrop={(e) => {
                const moving = e.dataTransfer.getData(ENTRY_DRAG);
                if (!moving || readOnly) return;
                e.preventDefault();
                e.stopPropagation();
                setDragging(null);
                const next = moveEntry(entries, moving, entry.id);
                if (next.some((x, i) => x !== entries[i])) save(next);
              }}
            >
              {!readOnly && (
                <span className="qn-files-tab__handle" title={t("ftab.reorder")} aria-hidden="true">
                  ⠿
                </span>
              )}
              {entry.kind === "ref" ? (
                <RefRow
                  entry={entry}
                  row={media.find((r) => r.id === entry.mediaId)}
                  objectId={objectId}
                  say={setStatus}
                  onPreview={setPreview}
                />
              ) : (
                <LinkRow entry={entry} />
              )}
              {!readOnly && (
                <button
                  type="button"
                  className="qn-files-tab__remove"
                  title={entry.kind === "ref" ? t("ftab.remove_ref") : t("ftab.remove")}
                  onClick={() => save(removeEntry(entries, entry.id))}
                >
                  ✕
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {preview && <FilePreview row={preview} onClose={() => setPreview(null)} say={setStatus} />}
    </div>
  );
}

interface RefRowProps {
  entry: RefEntry;
  row: Rec | undefined;
  objectId: string;
  say: (m: string) => void;
  onPreview: (row: Rec) => void;
}

function RefRow({ entry, row, objectId, say, onPreview }: RefRowProps): ReactElement {
  const instance = row !== undefined && text(row.homeId) !== objectId;
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  useEffect(() => {
    if (!menu) return;
    const away = () => setMenu(null);
    window.addEventListener("click", away);
    return () => window.removeEventListener("click", away);
  }, [menu]);
  const pick = (run: () => void) => () => {
    setMenu(null);
    run();
  };
  return (
    <span
      className="qn-files-tab__refrow"
      onClick={(e) => row && e.target === e.currentTarget && onPreview(row)}
      onContextMenu={(e) => {
        if (!row) return;
        e.preventDefault();
        e.stopPropagation();
        setMenu(rowMenuAt(e.clientX, e.clientY));
      }}
    >
      {row ? <MediaTile row={row} /> : <span className="qn-files-tab__tile" aria-hidden="true">{fileIcon("", "")}</span>}
      {row ? (
        <button type="button" className="qn-files-tab__name" onClick={() => onPreview(row)}>
          {text(row.name)}
        </button>
      ) : (
        <span className="qn-files-tab__name" data-gone="true">
          {t("ftab.row_gone")}
        </span>
      )}
      {instance && (
        <span className="qn-files-tab__badge" title={t("ftab.instance_hint")}>
          {t("ftab.instance")}
        </span>
      )}
      <span className="qn-files-tab__meta">
        {row && typeof row.size === "number" && row.size > 0 ? sizeText(row.size) : row ? "" : t("ftab.not_in_library")}
        {row && text(row.at) !== "" ? ` · ${dateText(text(row.at))}` : ""}
      </span>
      {row && (
        <>
          <button type="button" data-mid={entry.mediaId} onClick={() => void openRow(row, false, say)}>
            {t("ftab.open")}
          </button>
          {menu && (
              <span className="qn-files-tab__menu" role="menu" style={{ left: menu.x, top: menu.y }} data-row-menu>
                <button type="button" role="menuitem" onClick={pick(() => onPreview(row))}>
                  {t("ftab.preview")}
                </button>
                <button type="button" role="menuitem" onClick={pick(() => void openRow(row, false, say))}>
                  {t("ftab.open_system")}
                </button>
                <button type="button" role="menuitem" onClick={pick(() => void openRow(row, true, say))}>
                  {t("ftab.reveal_lc")}
                </button>
              </span>
          )}
        </>
      )}
    </span>
  );
}

function LinkRow({ entry }: { entry: LinkEntry }): ReactElement {
  return (
    <>
      <span className="qn-files-tab__tile">🔗</span>
      <span className="qn-files-tab__name">{entry.name}</span>
      <span className="qn-files-tab__meta">
        {t("ftab.link_kind")}
        {entry.at !== "" ? ` · ${dateText(entry.at)}` : ""}
      </span>
      <ExternalLink href={entry.url}>{t("ftab.open_link")}</ExternalLink>
    </>
  );
}
