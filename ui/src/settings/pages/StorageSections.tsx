// The storage pages: where the data lives, sync, the rules for files taken
// into work, the task folders, the trashes, the view cache, the preview
// memory and the clean-up of unused files.
import { useEffect, useState } from "react";
import type { Rec } from "../../core/model/types";
import { mediaLibraryApi } from "../../core/native/mediaLibrary";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import { projectsApi } from "../../core/native/projects";
import { guardApi, mirrorApi, storageApi, type DeviceLock } from "../../core/native/storage";
import { viewCacheApi } from "../../core/native/viewCache";
import { applyPreviewLimit, clearPreviewCaches, drawingTotals, previewCacheList, previewTotals } from "../../core/previewCaches";
import { t } from "../../core/texts";
import { liveRefsWithHomes } from "../../core/units/homes";
import { parentPath, sizeText } from "../../files";
import { confirmDialog } from "../../frame";
import { Section, type SectionProps } from "./GeneralSections";
import { useSettingsHost } from "./host";
import {
  CACHE_GB_DEFAULT,
  TRASH_DAYS,
  TRASH_KINDS,
  autoPreviewMb,
  normalizeActiveUnits,
  normalizeCacheGb,
  normalizeLinkGb,
  normalizePreviewMb,
  openerPath,
  trashDaysLeft,
  trashKindOf,
} from "./storageModel";
import { foldersAlive, weighFolder, type FolderWeight } from "./taskFolders";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const localTime = (iso: string): string => {
  const d = new Date(iso);
  return Number.isFinite(d.getTime()) ? d.toLocaleString() : iso;
};

const localDate = (iso: string): string => {
  const d = new Date(iso);
  return Number.isFinite(d.getTime()) ? d.toLocaleDateString() : iso;
};

export function NewProjectDirSection({ settings, onChange }: SectionProps) {
  const [fallback, setFallback] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    projectsApi.home().then((d) => live && setFallback(d), () => undefined);
    return () => {
      live = false;
    };
  }, []);
  const dir = text(settings.newProjectDir) || fallback;
  return (
    <Section id="newProjectDir" title={t("set.np.title")} hint={t("set.np.hint")}>
      <div className="qs-pathline">
        <code className="qs-path" data-set-new-dir>{dir ?? t("set.not_set")}</code>
        <button
          type="button"
          className="qs-btn"
          onClick={() => void storageApi.pickDirectory(t("set.np.title")).then((p) => p && onChange({ ...settings, newProjectDir: p }), () => undefined)}
        >
          {t("set.change_folder")}
        </button>
      </div>
    </Section>
  );
}

export function StorageRootSection(_: SectionProps) {
  const host = useSettingsHost();
  const [note, setNote] = useState<string | null>(null);
  if (!host) return null;
  const root = host.storageRoot;
  const change = () => void host.upkeep.data.changeStorageRoot().then((p) => p && host.onStorageRoot?.(p));
  return (
    <Section id="storageRoot" title={t("set.storage_folder")} hint={t("set.sr.intro")}>
      <div className="qs-pathline">
        {root ? <code className="qs-path" data-set-root>{root}</code> : <span className="qs-danger">{t("set.not_set")}</span>}
        <button type="button" className="qs-btn" data-set-root-change onClick={change}>
          {t(root ? "set.change_folder" : "set.sr.set")}
        </button>
        {root && (
          <button type="button" className="qs-btn" onClick={() => void openerApi.revealItemInDir(openerPath(root)).then(() => setNote(null), (e: unknown) => setNote(messageOf(e)))}>
            {t("set.reveal")}
          </button>
        )}
      </div>
      {note && <p className="qs-danger">{note}</p>}
      <p className="qs-section__hint">{t("set.sr.keys")}</p>
    </Section>
  );
}

export function SyncSection({ settings, onChange }: SectionProps) {
  const [lock, setLock] = useState<DeviceLock | null>(null);
  const [check, setCheck] = useState<string | null>(null);
  const [push, setPush] = useState<string | null>(null);
  const readLock = () => guardApi.getDeviceLock().then(setLock, () => setLock(null));
  useEffect(() => void readLock(), []);
  const folder = text(settings.syncFolderPath);
  const on = settings.syncEnabled === true;
  const runCheck = async () => {
    setCheck(t("set.sync.checking"));
    try {
      setCheck(t((await guardApi.checkExternalChange()) ? "set.sync.changed" : "set.sync.same"));
    } catch {
      setCheck(t("set.sync.check_failed"));
    }
    void readLock();
  };
  const runPush = async () => {
    setPush(t("set.sync.pushing"));
    try {
      await mirrorApi.push(folder);
      setPush(t("set.sync.pushed"));
    } catch {
      setPush(t("set.sync.push_failed"));
    }
  };
  return (
    <Section id="sync" title={t("set.sync")}>
      {lock && <p className="qs-section__hint" data-set-lock>{t("set.sync.lock", { v0: text(lock.device), v1: localTime(text(lock.updatedAt)) })}</p>}
      <div className="qs-pathline">
        <button type="button" className="qs-btn" data-set-check onClick={() => void runCheck()}>
          {t("set.sync.check")}
        </button>
        {check && <span data-set-check-result>{check}</span>}
      </div>
      <label className="qs-check">
        <input type="checkbox" data-set-sync checked={on} onChange={(e) => onChange({ ...settings, syncEnabled: e.target.checked })} />
        <span>{t("set.sync.on")}</span>
      </label>
      <p className="qs-section__hint">{t("set.sync.note")}</p>
      {on && (
        <div className="qs-pathline">
          <code className="qs-path" data-set-sync-folder>{folder || t("set.sync.no_folder")}</code>
          <button
            type="button"
            className="qs-btn"
            onClick={() => void storageApi.pickDirectory(t("set.sync.pick")).then((p) => p && onChange({ ...settings, syncFolderPath: p }), () => undefined)}
          >
            {t("set.pick_folder")}
          </button>
          <button type="button" className="qs-btn" data-set-push disabled={folder === ""} onClick={() => void runPush()}>
            {t("set.sync.push")}
          </button>
          {push && <span data-set-push-result>{push}</span>}
        </div>
      )}
    </Section>
  );
}

/** A typed number field whose emptied text is kept while typing and replaced on leaving. */
function TypedNumber({ value, disabled, onType, onLeave, attr, placeholder }: {
  value: unknown;
  disabled?: boolean;
  onType(text: string): void;
  onLeave(text: string): void;
  attr: string;
  placeholder?: string;
}) {
  return (
    <input
      className="qs-num"
      inputMode="decimal"
      disabled={disabled}
      value={value === null || value === undefined ? "" : String(value)}
      placeholder={placeholder}
      {...{ [attr]: "" }}
      onChange={(e) => onType(e.target.value)}
      onBlur={(e) => onLeave(e.target.value)}
    />
  );
}

export function ImportRulesSection({ settings, onChange }: SectionProps) {
  const keep = settings.importKeep === true;
  const [typed, setTyped] = useState<string | null>(null);
  const set = (v: number | null) => onChange({ ...settings, importLinkGb: v });
  return (
    <Section id="importRules" title={t("set.imp.title")}>
      <div data-import-settings>
        <label className="qs-check">
          <input type="checkbox" checked={keep} onChange={(e) => onChange({ ...settings, importKeep: e.target.checked })} />
          <span>{t("imp.keep")}</span>
        </label>
        <p className="qs-section__hint">{t("set.imp.keep_hint")}</p>
        <label className="qs-inline">
          {t("imp.limit")}
          <TypedNumber
            attr="data-set-link-gb"
            disabled={keep}
            value={typed ?? settings.importLinkGb ?? ""}
            onType={(v) => {
              setTyped(v);
              set(v.trim() === "" ? null : normalizeLinkGb(v));
            }}
            onLeave={(v) => {
              setTyped(null);
              set(normalizeLinkGb(v));
            }}
          />
          {t("set.gb")}
        </label>
        <p className="qs-section__hint">{t("set.imp.note")}</p>
      </div>
    </Section>
  );
}

type FolderState = "wait" | "alive" | "gone";

function TaskFolderRow({ unit, state }: { unit: Rec; state: FolderState }) {
  const host = useSettingsHost();
  const [size, setSize] = useState<FolderWeight | "busy" | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const dir = text(unit.root);
  if (!host) return null;
  const weigh = () => {
    setSize("busy");
    weighFolder(unit).then(setSize, (e: unknown) => {
      setSize(null);
      setNote(messageOf(e));
    });
  };
  const reveal = async () => {
    try {
      await openerApi.revealItemInDir(openerPath(dir));
      setNote(null);
    } catch {
      const parent = parentPath(dir);
      if (parent === "") return setNote(t("set.tf.not_opened", { v0: t("set.tf.no_folder") }));
      await openerApi.openPath(openerPath(parent)).then(() => setNote(null), (e: unknown) => setNote(t("set.tf.not_opened", { v0: messageOf(e) })));
    }
  };
  return (
    <li className="qs-folder" data-set-unit={text(unit.id)} data-set-alive={state}>
      <div className="qs-folder__line">
        <span className={`qs-alive qs-alive--${state}`} />
        <span className="qs-folder__name">{text(unit.name) || t("common.untitled")}</span>
        <code className="qs-path qs-grow">{dir || t("set.tf.no_dir")}</code>
        {state === "alive" && (
          <>
            <button type="button" className="qs-link" data-set-weigh onClick={weigh}>
              {t("set.tf.weigh")}
            </button>
            <button type="button" className="qs-link" onClick={() => void reveal()}>
              {t("set.reveal")}
            </button>
          </>
        )}
        {state === "gone" && (
          <button type="button" className="qs-link qs-link--danger" data-set-forget onClick={() => host.onForgetProject(text(unit.id))}>
            {t("set.tf.forget")}
          </button>
        )}
      </div>
      {state === "gone" && <p className="qs-danger">{t("set.tf.gone")}</p>}
      {size === "busy" && <p className="qs-section__hint">{t("set.tf.weighing")}</p>}
      {size && size !== "busy" && (
        <p className="qs-section__hint" data-set-size={size.save + size.media}>
          {t("set.tf.size", { v0: sizeText(size.save), v1: sizeText(size.media), v2: size.files })}
          {size.cache > 0 ? ` · ${t("set.tf.cache", { v0: sizeText(size.cache) })}` : ""}
        </p>
      )}
      {note && <p className="qs-danger">{note}</p>}
    </li>
  );
}

/** The folders' states, asked again when the list of folders changes. */
function useFolderStates(units: readonly Rec[]): Map<string, boolean> | null {
  const [states, setStates] = useState<Map<string, boolean> | null>(null);
  const key = units.map((u) => `${text(u.id)}\u0000${text(u.root)}\u0000${text(u.file)}`).join("\u0001");
  useEffect(() => {
    let live = true;
    void foldersAlive(units).then((m) => live && setStates(m));
    return () => {
      live = false;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  return states;
}

export function TaskFoldersSection(_: SectionProps) {
  const host = useSettingsHost();
  const states = useFolderStates(host?.doc.units ?? []);
  if (!host) return null;
  const units = host.doc.units;
  const stateOf = (u: Rec): FolderState => {
    const alive = states?.get(text(u.id));
    return alive === undefined ? "wait" : alive ? "alive" : "gone";
  };
  const reset = async () => {
    if (await confirmDialog({ title: t("set.tf.reset_q", { v0: units.length }), confirmLabel: t("set.tf.reset_yes"), cancelLabel: t("common.cancel") })) host.onResetHub();
  };
  return (
    <Section id="taskFolders" title={t("set.i.task_folders")}>
      {units.length === 0 ? (
        <p className="qs-section__hint">{t("set.tf.none")}</p>
      ) : (
        <ul className="qs-folders" data-set-units={units.length}>
          {units.map((u) => (
            <TaskFolderRow key={text(u.id)} unit={u} state={stateOf(u)} />
          ))}
        </ul>
      )}
      <p className="qs-section__hint">{t("set.tf.cadence")}</p>
      <button type="button" className="qs-btn" data-set-reset-hub disabled={units.length === 0} onClick={() => void reset()}>
        {t("hub.reset")}
      </button>
      <p className="qs-section__hint">{t("set.tf.reset_note")}</p>
    </Section>
  );
}

const TRASH_TEXT = {
  canvasPage: "trash.canvas",
  editPage: "trash.edit",
  notePage: "trash.notes",
  review: "trash.review",
} as const;

export function PageTrashSection(_: SectionProps) {
  const host = useSettingsHost();
  const [why, setWhy] = useState<string | null>(null);
  const [arming, setArming] = useState<string | null>(null);
  if (!host) return null;
  const now = Date.now();
  const restore = async (id: string) => {
    if (!host.onRestoreTrash) return;
    const answer = await host.onRestoreTrash(id);
    setWhy(answer.ok ? null : answer.why);
  };
  return (
    <>
      {why && <p className="qs-danger" data-set-trash-why>{why}</p>}
      {TRASH_KINDS.map((kind) => {
        const entries = host.doc.trash.filter((e) => trashKindOf(e.kind) === kind);
        const key = TRASH_TEXT[kind];
        return (
          <Section key={kind} id={`trash-${kind}`} title={t(`${key}.title`)} hint={`${t(`${key}.hint`, { D: TRASH_DAYS })} ${t("set.tr.auto")}`}>
            {entries.length === 0 && <p className="qs-section__hint">{t(`${key}.empty`)}</p>}
            {entries.map((e) => (
              <div key={e.id} className="qs-line" data-trash-entry={e.id}>
                <span className="qs-grow">
                  {text(e.name) || t("common.untitled")}
                  <span className="qs-dim">
                    {" "}
                    {t("set.tr.row", { v0: text(e.ownerTitle), v1: localDate(text(e.deletedAt)), v2: trashDaysLeft(e.deletedAt, now) })}
                  </span>
                </span>
                {host.onRestoreTrash && (
                  <button type="button" className="qs-btn" data-trash-restore={e.id} onClick={() => void restore(e.id)}>
                    {t("upkeep.restore")}
                  </button>
                )}
                <button
                  type="button"
                  className={arming === e.id ? "qs-btn qs-btn--danger" : "qs-btn"}
                  title={t("set.tr.purge_tip")}
                  data-trash-purge
                  onClick={() => (arming === e.id ? host.onPurgeTrash(e.id) : setArming(e.id))}
                >
                  {t(arming === e.id ? "set.tr.purge_sure" : "common.delete")}
                </button>
              </div>
            ))}
          </Section>
        );
      })}
    </>
  );
}

export function AttachTrashSection({ settings, onChange }: SectionProps) {
  const days = settings.trashRetentionDays === 7 ? 7 : 30;
  return (
    <Section id="attachTrash" title={t("set.attach_trash")} hint={t("set.at.intro")}>
      <div className="qs-choice" role="group">
        {[7, 30].map((d) => (
          <button key={d} type="button" className="qs-choice__btn" aria-pressed={days === d} data-set-retention={d} onClick={() => onChange({ ...settings, trashRetentionDays: d })}>
            {t("set.at.days", { v0: d })}
          </button>
        ))}
      </div>
    </Section>
  );
}

export function ViewCacheSection({ settings, onChange }: SectionProps) {
  const [used, setUsed] = useState<number | null | "unknown">(null);
  const [typed, setTyped] = useState<string | null>(null);
  const readSize = () => viewCacheApi.size().then(setUsed, () => setUsed("unknown"));
  useEffect(() => void readSize(), []);
  const limit = typeof settings.cacheGb === "number" ? settings.cacheGb : CACHE_GB_DEFAULT;
  return (
    <Section id="viewCache" title={t("set.view_cache")}>
      <label className="qs-check">
        <input type="checkbox" checked={settings.cacheAuto === true} onChange={(e) => onChange({ ...settings, cacheAuto: e.target.checked })} />
        <span>{t("set.vc.auto")}</span>
      </label>
      <p className="qs-section__hint">{t("set.vc.auto_hint")}</p>
      <div className="qs-pathline">
        <label className="qs-inline">
          {t("set.vc.limit")}
          <TypedNumber
            attr="data-set-cache-gb"
            value={typed ?? limit}
            onType={(v) => {
              setTyped(v);
              if (v.trim() !== "") onChange({ ...settings, cacheGb: normalizeCacheGb(v) });
            }}
            onLeave={(v) => {
              setTyped(null);
              onChange({ ...settings, cacheGb: normalizeCacheGb(v) });
            }}
          />
          {t("set.gb")}
        </label>
        <span className="qs-dim" data-set-cache-used={typeof used === "number" ? used : ""}>
          {used === "unknown" ? t("set.vc.unknown") : used !== null ? t("set.vc.used", { v0: sizeText(used) }) : ""}
        </span>
        <button type="button" className="qs-btn" data-set-cache-clear onClick={() => void viewCacheApi.clear().then(readSize, readSize)}>
          {t("set.vc.clear")}
        </button>
      </div>
      {limit === 0 && <p className="qs-section__hint">{t("set.vc.zero")}</p>}
    </Section>
  );
}

function useEverySecond(): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const id = window.setInterval(() => setTick((n) => n + 1), 1000);
    return () => window.clearInterval(id);
  }, []);
  return tick;
}

/** One line per named cache: what it holds against its limit and how it is used. */
function PreviewCacheList() {
  const list = previewCacheList();
  if (!list.length) return null;
  return (
    <ul className="qs-cachelist" data-set-cache-list>
      {list.map((c) => (
        <li key={c.name} data-set-cache-row={c.name} data-entries={c.entries} data-bytes={c.bytes}>
          <span className="qs-cachelist__name">{t(`set.pm.cache_${c.name}` as never)}</span>
          <span className="qs-dim">
            {t("set.pm.cache_line", {
              v0: c.entries,
              v1: sizeText(c.bytes),
              v2: c.limit === null ? t("set.pm.no_limit") : t("set.pm.of", { v0: sizeText(c.limit) }),
              v3: c.hits ?? 0,
              v4: c.misses ?? 0,
              v5: c.evicted ?? 0,
            })}
          </span>
        </li>
      ))}
    </ul>
  );
}

export function PreviewMemorySection({ settings, onChange }: SectionProps) {
  useEverySecond();
  const [units, setUnits] = useState<string | null>(null);
  const auto = autoPreviewMb((navigator as Navigator & { deviceMemory?: number }).deviceMemory);
  const mem = previewTotals();
  const gpu = drawingTotals();
  const sys = typeof settings.previewSysMb === "number" ? settings.previewSysMb : null;
  const active = typeof settings.maxActiveUnits === "number" ? settings.maxActiveUnits : 3;
  return (
    <Section id="previewMemory" title={t("set.preview_mem")}>
      <div className="qs-pathline">
        <label className="qs-inline">
          {t("set.pm.sys")}
          <input
            className="qs-num"
            type="number"
            min={0}
            max={65536}
            step={64}
            placeholder={String(auto)}
            value={sys ?? ""}
            data-set-preview-mb
            onChange={(e) => {
              const mb = normalizePreviewMb(e.target.value);
              applyPreviewLimit(mb);
              onChange({ ...settings, previewSysMb: mb });
            }}
          />
          {t("set.mb")}
        </label>
        <span className="qs-dim" data-set-preview-used={mem.bytes}>
          {t("set.pm.used", {
            v0: sizeText(mem.bytes),
            v1: mem.limit === null ? t("set.pm.no_limit") : t("set.pm.of", { v0: sizeText(mem.limit) }),
            v2: mem.entries,
          })}
        </span>
      </div>
      <PreviewCacheList />
      <p className="qs-section__hint" data-set-vram>
        {t("set.pm.vram")}:{" "}
        {gpu ? t("set.pm.vram_used", { v0: sizeText(gpu.bytes), v1: gpu.textures, v2: gpu.programs }) : t("set.pm.no_contexts")}
      </p>
      <label className="qs-inline">
        {t("set.pm.active")}
        <TypedNumber
          attr="data-set-active-units"
          value={units ?? active}
          onType={(v) => {
            setUnits(v);
            if (v.trim() !== "") onChange({ ...settings, maxActiveUnits: normalizeActiveUnits(v) });
          }}
          onLeave={(v) => {
            setUnits(null);
            onChange({ ...settings, maxActiveUnits: normalizeActiveUnits(v) });
          }}
        />
      </label>
      <p className="qs-section__hint">{t("set.pm.active_hint")}</p>
      <button type="button" className="qs-btn" onClick={clearPreviewCaches}>
        {t("set.pm.clear")}
      </button>
    </Section>
  );
}

export function UnusedFilesSection(_: SectionProps) {
  const host = useSettingsHost();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (!host) return null;
  const run = async () => {
    setBusy(true);
    setResult(null);
    setError(null);
    try {
      const live = await liveRefsWithHomes(host.doc);
      if (!live) {
        setError(t("set.uf.unreadable"));
        return;
      }
      const r = await mediaLibraryApi.mediaGc([...live.media], [...live.proxies]);
      const moved = r.media + r.proxies > 0;
      const head = moved ? t("set.uf.done", { v0: r.media, v1: r.proxies, v2: sizeText(r.bytes) }) : t("set.uf.nothing");
      setResult(r.too_new > 0 ? `${head} · ${t("set.uf.too_new", { v0: r.too_new })}` : head);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Section id="unusedFiles" title={t("set.unused_files")} hint={t("set.uf.intro")}>
      <div className="qs-pathline">
        <button type="button" className="qs-btn" data-set-gc disabled={busy} onClick={() => void run()}>
          {t(busy ? "set.uf.busy" : "set.uf.run")}
        </button>
        {result && <span data-set-gc-result>{result}</span>}
      </div>
      {error && <div className="qs-danger-box" data-set-gc-error>{error}</div>}
    </Section>
  );
}
