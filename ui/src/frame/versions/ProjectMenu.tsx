// The project menu of a task or note that is not a unit: save into the
// current version, save a named version, open one, collect the originals.
// While shown it is the quick save's provider.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Rec } from "../../core/model/types";
import { messageOf } from "../../core/native/errors";
import type { AppStore } from "../../core/store/appStore";
import { t, translate } from "../../core/texts";
import {
  projectFolder,
  projectName,
  currentVersion,
  listVersions,
  nextVersionName,
  versionNameOf,
  type VersionFile,
  collectProject,
  openObjectVersion,
  saveNamedVersion,
  saveProject,
} from "../../files";
import { MenuPopover, MenuSeparator } from "../menus/MenuPopover";
import { registerQuickSave } from "../quickSave";
import { SaveVersionDialog } from "./SaveVersionDialog";
import { docStoreOf } from "./UnitMenu";
import { QUICK_SAVE_KEYS, WorkMenuItem } from "./WorkMenuItem";

const STATUS_MS = 4000;
const cut = (s: string) => (s.length > 60 ? s.slice(0, 60) : s);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

interface Dialog {
  existing: string[];
}

export function ProjectMenu({ store, object }: { store: AppStore; object: Rec }) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [panel, setPanel] = useState<VersionFile[] | null>(null);
  const anchor = useRef<HTMLButtonElement>(null);
  const id = text(object.id);
  const current = currentVersion(object);
  const docs = useRef(docStoreOf(store));

  useEffect(() => {
    if (status === null) return;
    const timer = setTimeout(() => setStatus(null), STATUS_MS);
    return () => clearTimeout(timer);
  }, [status]);

  /** The work's name and folder, and the versions in its saves folder. */
  const context = useCallback(async () => {
    const doc = store.getState().data;
    const obj = doc?.tasks.find((x) => x.id === id) ?? doc?.notes.find((x) => x.id === id);
    if (!doc || !obj) return null;
    const root = await projectFolder(doc, obj);
    const work = projectName(doc, obj);
    return { root, work, obj, versions: root ? await listVersions(root) : [] };
  }, [id, store]);

  const run = useCallback(async (work: () => Promise<string | null>) => {
    setBusy(true);
    try {
      const said = await work();
      if (said) setStatus(said);
    } catch (e) {
      setStatus(cut(messageOf(e)));
    } finally {
      setBusy(false);
    }
  }, []);

  const openSaveAs = useCallback(async () => {
    const c = await context();
    if (c) setDialog({ existing: c.versions.map((v) => versionNameOf(v.name, c.work)) });
  }, [context]);

  useEffect(
    () =>
      registerQuickSave(async () => {
        const c = await context();
        if (!c) return { error: t("err.task_gone") };
        const now = currentVersion(c.obj);
        if (!c.root) {
          await run(async () => (await saveProject(docs.current, id)).status);
          return { asked: true };
        }
        if (c.versions.length === 0 && !now) {
          setDialog({ existing: [] });
          return { asked: true };
        }
        const next = nextVersionName(c.versions.map((v) => v.name), c.work, now?.name ?? null);
        try {
          await saveNamedVersion(docs.current, id, next);
        } catch (e) {
          return { error: messageOf(e) };
        }
        setStatus(translate("proj.version_made", { v0: next }));
        return { saved: next, project: c.work };
      }),
    [context, id, run],
  );

  const pick = (action: () => void) => () => {
    setOpen(false);
    action();
  };

  return (
    <span className="qn-workmenu" data-project-menu>
      <button
        ref={anchor}
        type="button"
        className="qn-workmenu__btn"
        data-project-menu-btn
        title={current ? translate("proj.current_version", { v0: current.name }) : t("proj.save_menu.tip")}
        onClick={() => setOpen((v) => !v)}
      >
        {busy ? "…" : current ? translate("proj.menu_named", { v0: current.name }) : t("proj.menu")}
      </button>
      {status && (
        <span className="qn-workmenu__status" data-project-status>
          {status}
        </span>
      )}
      {open && (
        <MenuPopover anchor={anchor.current} width={288} align="end" onClose={() => setOpen(false)}>
          <WorkMenuItem
            label={t("proj.save")}
            hint={current ? translate("proj.save_into", { v0: current.name }) : t("proj.save_as.hint")}
            marker={{ "data-project-save": "" }}
            onClick={pick(() => void run(async () => (await saveProject(docs.current, id)).status))}
          />
          <WorkMenuItem label={t("proj.save_as")} keys={QUICK_SAVE_KEYS} hint={t("proj.save_named.hint")} onClick={pick(() => void openSaveAs())} />
          <WorkMenuItem
            label={t("proj.open_version")}
            hint={t("proj.open_version.hint")}
            marker={{ "data-project-open": "" }}
            onClick={pick(
              () =>
                void run(async () => {
                  const c = await context();
                  if (!c || c.versions.length === 0) return t("proj.no_versions");
                  setPanel(c.versions);
                  return null;
                }),
            )}
          />
          <MenuSeparator />
          <WorkMenuItem
            label={t("proj.collect")}
            hint={t("proj.collect.hint")}
            marker={{ "data-project-collect": "" }}
            onClick={pick(
              () =>
                void run(async () => {
                  const r = await collectProject(docs.current, id);
                  if (!r) return t("common.cancelled_lc");
                  return translate("proj.collected", { v0: r.copied, v1: r.missing > 0 ? translate("proj.missing_n", { v0: r.missing }) : "" });
                }),
            )}
          />
        </MenuPopover>
      )}
      {panel && (
        <div className="qn-versions" data-project-versions>
          <div className="qn-versions__head">
            <span>{t("proj.versions")}</span>
            <button type="button" className="qn-modal__close" aria-label={t("common.close")} onClick={() => setPanel(null)}>
              ✕
            </button>
          </div>
          {panel.map((v) => (
            <button
              key={v.path}
              type="button"
              className="qn-versions__item"
              data-project-version={v.name}
              onClick={() => {
                setPanel(null);
                void run(async () => {
                  await openObjectVersion(docs.current, id, v);
                  return translate("proj.version_open", { v0: v.name });
                });
              }}
            >
              <span>{v.name}</span>
              {current?.path === v.path && <span className="qn-versions__note">{t("proj.current")}</span>}
            </button>
          ))}
          <div className="qn-versions__note">{t("proj.open_version.note")}</div>
        </div>
      )}
      {dialog && (
        <SaveVersionDialog
          note={t("proj.save_as.note")}
          prefix={projectName(store.getState().data!, object)}
          ext="qnproj"
          folder={t("proj.folder.saves")}
          existing={dialog.existing}
          current={current?.name ?? null}
          onSave={async (n) => {
            await saveNamedVersion(docs.current, id, n);
            setStatus(translate("proj.version_made", { v0: n }));
          }}
          onClose={() => setDialog(null)}
        />
      )}
    </span>
  );
}
