// Stand-in of the manage area until its task board arrives: what the loaded
// document holds, where it lives and whether every change is saved.
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { t, translate } from "../../core/texts";
import { hotkeyLabel } from "../hotkeys";
import { Drawing } from "./AreaEmpty";
import "./AreaEmpty.css";

function ManageDrawing() {
  return (
    <Drawing>
      <circle className="qn-empty__tint" cx="60" cy="60" r="44" />
      <rect className="qn-empty__fill" x="24" y="28" width="22" height="64" rx="4" />
      <rect className="qn-empty__fill" x="50" y="28" width="22" height="48" rx="4" />
      <rect className="qn-empty__fill" x="76" y="28" width="22" height="34" rx="4" />
      <path d="M30 40h10M30 50h10M56 40h10M82 40h10" />
      <path className="qn-empty__accent" d="m29 64 4 4 8-8" />
    </Drawing>
  );
}

export function ManageArea({ store, root }: { store: AppStore; root: string }) {
  const data = useSlice(store, (s) => s.data);
  const saveState = useSlice(store, (s) => s.saveState);
  return (
    <div className="qn-empty" data-area-empty="manage">
      <div className="qn-empty__drawing" aria-hidden="true">
        <ManageDrawing />
      </div>
      <h2 className="qn-empty__title">{t("area.manage")}</h2>
      <p className="qn-empty__hint">{translate("manage.standin_hint", { v0: hotkeyLabel("manage.quickAdd") })}</p>
      {data ? (
        <dl className="qn-empty__counts">
          <div>
            <dd data-count="tasks">{data.tasks.length}</dd>
            <dt>{t("doc.tasks")}</dt>
          </div>
          <div>
            <dd data-count="notes">{data.notes.length}</dd>
            <dt>{t("doc.notes")}</dt>
          </div>
          <div>
            <dd data-count="pages">{data.pages.length}</dd>
            <dt>{t("doc.pages")}</dt>
          </div>
        </dl>
      ) : (
        <p className="qn-empty__hint">{t("doc.loading")}</p>
      )}
      <p className="qn-empty__where">
        {t("doc.root")}: <code data-root>{root}</code>
      </p>
      <p className="qn-empty__where" role="status" data-save-state={saveState}>
        {t(`doc.state.${saveState}`)}
      </p>
    </div>
  );
}
