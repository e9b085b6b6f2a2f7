// A plain view of the loaded document and its save state, until the full
// frame takes its place.
import { useEffect, useState } from "react";
import { appVersion } from "../core/app";
import type { AppStore } from "../core/store/appStore";
import { useSlice } from "../core/store/observable";
import { t } from "../core/texts";

export function DocumentStatus({ store, root }: { store: AppStore; root: string }) {
  const data = useSlice(store, (s) => s.data);
  const saveState = useSlice(store, (s) => s.saveState);
  const [version, setVersion] = useState("…");

  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      () => live && setVersion(t("start.version_unknown")),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="doc doc--center">
      <section className="doc__card" data-screen="document">
        <h1 className="doc__title">{t("app.name")}</h1>
        <p className="doc__muted">
          {t("start.version")} <span data-version>{version}</span>
        </p>
        <p>
          {t("doc.root")}: <code data-root>{root}</code>
        </p>
        {data ? (
          <dl className="doc__counts">
            <dt>{t("doc.tasks")}</dt>
            <dd data-count="tasks">{data.tasks.length}</dd>
            <dt>{t("doc.notes")}</dt>
            <dd data-count="notes">{data.notes.length}</dd>
            <dt>{t("doc.pages")}</dt>
            <dd data-count="pages">{data.pages.length}</dd>
          </dl>
        ) : (
          <p>{t("doc.loading")}</p>
        )}
        <p className="doc__save" role="status" data-save-state={saveState}>
          {t(`doc.state.${saveState}`)}
        </p>
      </section>
    </main>
  );
}
