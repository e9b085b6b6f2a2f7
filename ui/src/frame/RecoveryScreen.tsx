// Covers the interface while the document cannot be loaded: says why,
// promises that nothing is written, and offers the daily snapshots.
import { useEffect, useState } from "react";
import { restoreSnapshot, SNAPSHOT_NAME } from "../core/guard/guard";
import { messageOf } from "../core/native/errors";
import { storageApi, type BackupEntry } from "../core/native/storage";
import type { AppStore, LoadError } from "../core/store/appStore";
import { t } from "../core/texts";

export function RecoveryScreen({ store, error }: { store: AppStore; error: LoadError }) {
  const [snaps, setSnaps] = useState<BackupEntry[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    storageApi.listBackups().then(
      (list) => live && setSnaps((Array.isArray(list) ? list : []).filter((b) => SNAPSHOT_NAME.test(b.filename))),
      () => live && setSnaps([]),
    );
    return () => {
      live = false;
    };
  }, []);

  const restore = async (filename: string) => {
    if (busy) return;
    setBusy(true);
    setFailure(null);
    try {
      await restoreSnapshot(store, filename);
    } catch (e) {
      setFailure(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="doc doc--center">
      <section className="doc__card doc__card--wide" data-screen="recovery" role="alertdialog" aria-labelledby="recovery-title">
        <h1 className="doc__title" id="recovery-title">
          {t("boot.unreadable")}
        </h1>
        <p>
          {t(error.kind === "corrupt" ? "boot.bad_json" : error.kind === "not_text" ? "boot.not_text" : "boot.locked")} {t("boot.no_write")}
        </p>
        <pre className="doc__why">{error.why}</pre>
        {snaps === null ? (
          <p>{t("boot.looking_snaps")}</p>
        ) : snaps.length === 0 ? (
          <p>{t("boot.no_snaps")}</p>
        ) : (
          <>
            <p>
              {t("boot.can_restore")} <code>.qn/backup/</code> {t("boot.under_name")} <code>kestrix-unreadable-….json</code>
            </p>
            <ul className="doc__snaps">
              {snaps.map((s) => (
                <li key={s.filename}>
                  <button
                    type="button"
                    className="doc__button"
                    data-snapshot={s.filename}
                    disabled={busy}
                    onClick={() => void restore(s.filename)}
                  >
                    {s.date} · {t("boot.tasks_n")} {s.tasks}
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
        {failure && (
          <p className="doc__error" role="alert">
            {failure}
          </p>
        )}
        <button type="button" className="doc__button" disabled={busy} onClick={() => void store.getState().load()}>
          {t("common.try_again")}
        </button>
      </section>
    </main>
  );
}
