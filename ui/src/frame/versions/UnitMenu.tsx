// The menu of a task work unit in the area header: the store's save state,
// saving a version of the whole unit, collect, its folder, and its versions.
// While shown it is the quick save's provider.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Rec } from "../../core/model/types";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { t, translate } from "../../core/texts";
import {
  currentVersion,
  listUnitVersions,
  nextVersionName,
  versionNameOf,
  type VersionFile,
  openUnitVersion,
  saveUnitVersion,
  type DocStore,
  OPEN_COLLECT_EVENT,
} from "../../files";
import { MenuHeading, MenuPopover, MenuSeparator } from "../menus/MenuPopover";
import { confirmDialog, notify, toast } from "../notices";
import { registerQuickSave } from "../quickSave";
import { SaveVersionDialog } from "./SaveVersionDialog";
import { QUICK_SAVE_KEYS, WorkMenuItem } from "./WorkMenuItem";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export const docStoreOf = (store: AppStore): DocStore => ({ getDoc: () => store.getState().data, persist: (d) => store.getState().persist(d) });

export function UnitMenu({ store, unit }: { store: AppStore; unit: Rec }) {
  const saveState = useSlice(store, (s) => s.saveState);
  const [open, setOpen] = useState(false);
  const [dialog, setDialog] = useState<VersionFile[] | null>(null);
  const [versions, setVersions] = useState<VersionFile[]>([]);
  const anchor = useRef<HTMLButtonElement>(null);
  const id = text(unit.id);
  const root = text(unit.root);
  const name = text(unit.name);
  const current = currentVersion(unit);
  const docs = useRef(docStoreOf(store));

  const refresh = useCallback(async () => {
    const listed = await listUnitVersions(root);
    setVersions(listed);
    return listed;
  }, [root]);
  useEffect(() => {
    void refresh();
  }, [refresh, current?.path]);

  const save = useCallback(
    async (versionName: string) => {
      try {
        await saveUnitVersion(docs.current, id, versionName);
      } finally {
        void refresh();
      }
    },
    [id, refresh],
  );

  useEffect(
    () =>
      registerQuickSave(async () => {
        const listed = await refresh();
        const live = store.getState().data?.units.find((u) => u.id === id);
        const now = currentVersion(live);
        if (listed.length === 0 && !now) {
          setDialog(listed);
          return { asked: true };
        }
        const next = nextVersionName(listed.map((v) => v.name), name, now?.name ?? null);
        try {
          await save(next);
        } catch (e) {
          return { error: messageOf(e) };
        }
        return { saved: next, project: name };
      }),
    [id, name, refresh, save, store],
  );

  const openVersion = async (v: VersionFile) => {
    setOpen(false);
    const ok = await confirmDialog({ title: t("unit.open_version_q"), confirmLabel: t("unit.open_version_ok"), tone: "accent" });
    if (!ok) return;
    try {
      await openUnitVersion(docs.current, id, v.path);
    } catch (e) {
      notify(translate("err.open_failed", { v0: messageOf(e) }));
    }
  };

  const word = saveState === "saving" ? t("app.saving") : saveState === "error" ? t("common.error") : t("app.saved");
  return (
    <span className="qn-workmenu">
      <button
        ref={anchor}
        type="button"
        className={saveState === "error" ? "qn-workmenu__btn qn-workmenu__btn--error" : "qn-workmenu__btn"}
        title={t("unit.menu_tip")}
        data-unit-save={saveState}
        onClick={() => setOpen((v) => !v)}
      >
        {word} ▾
      </button>
      {open && (
        <MenuPopover anchor={anchor.current} width={288} align="end" onClose={() => setOpen(false)}>
          <WorkMenuItem
            label={t("unit.save_version")}
            keys={QUICK_SAVE_KEYS}
            hint={current ? translate("unit.save_last", { v0: current.name }) : t("unit.save_all.sub")}
            marker={{ "data-unit-save-version": "" }}
            onClick={() => {
              setOpen(false);
              setDialog(versions);
            }}
          />
          <WorkMenuItem
            label={t("cmd.collect")}
            hint={t("c2.menu.sub")}
            marker={{ "data-unit-collect": "" }}
            onClick={() => {
              setOpen(false);
              window.dispatchEvent(new CustomEvent(OPEN_COLLECT_EVENT, { detail: { unitId: id } }));
            }}
          />
          <WorkMenuItem
            label={t("unit.show_folder")}
            hint={root}
            onClick={() => {
              setOpen(false);
              openerApi.openPath(root).catch((e: unknown) => toast(translate("common.reveal_failed_of", { v0: messageOf(e) })));
            }}
          />
          {versions.length > 0 && (
            <>
              <MenuSeparator />
              <MenuHeading>{t("unit.versions")}</MenuHeading>
              {versions.map((v) => (
                <WorkMenuItem key={v.path} label={versionNameOf(v.name, name)} hint={t("unit.versions.sub")} marker={{ "data-unit-version": v.name }} onClick={() => void openVersion(v)} />
              ))}
            </>
          )}
        </MenuPopover>
      )}
      {dialog && (
        <SaveVersionDialog
          note={t("unit.save_all.sub")}
          prefix={name}
          ext="qnd"
          folder={t("proj.folder.saves")}
          existing={dialog.map((v) => versionNameOf(v.name, name))}
          current={current?.name ?? null}
          onSave={async (n) => {
            try {
              await save(n);
            } catch (e) {
              notify(translate("err.save_failed", { v0: messageOf(e) }));
              throw e;
            }
          }}
          onClose={() => setDialog(null)}
        />
      )}
    </span>
  );
}
