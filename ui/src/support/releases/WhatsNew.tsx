// The dialog shown once after the program has been updated: the releases
// since the version the user saw last.
import { useEffect, useState } from "react";
import { appVersion } from "../../core/app";
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { t, useLanguage } from "../../core/texts";
import { helpOpen } from "../help/helpState";
import { useKeyCapture } from "../keyCapture";
import { ReleaseList, releaseRows, type ShownRelease } from "./ReleaseList";
import { planWhatsNew, withSeenVersion, type WhatsNewDeps } from "./whatsNew";
import "./WhatsNew.css";

// Once per start, whatever mounts the dialog again.
let decided = false;

export function resetWhatsNewDialogForTests(): void {
  decided = false;
}

export interface WhatsNewProps {
  store: AppStore;
  version?: () => Promise<string>;
  deps?: WhatsNewDeps;
}

export function WhatsNew({ store, version = appVersion, deps }: WhatsNewProps) {
  const lang = useLanguage();
  const ready = useSlice(store, (s) => s.data !== null && s.data.settings.wizardDone === true);
  const [shown, setShown] = useState<{ releases: ShownRelease[]; version: string } | null>(null);

  useEffect(() => {
    if (!ready || decided) return;
    decided = true;
    let live = true;
    void (async () => {
      const current = await version().catch(() => "");
      const doc = store.getState().data;
      if (!doc || !current) return;
      const plan = await planWhatsNew(doc, current, deps);
      const now = store.getState().data;
      if (plan.mark && now) store.getState().persist(withSeenVersion(now, current));
      if (plan.show && live) setShown({ releases: plan.show, version: current });
    })();
    return () => {
      live = false;
    };
  }, [ready, store, version, deps]);

  const dismiss = (history: boolean) => {
    const doc = store.getState().data;
    if (doc && shown) store.getState().persist(withSeenVersion(doc, shown.version));
    setShown(null);
    if (history) helpOpen("whatsnew");
  };
  useKeyCapture(shown !== null, () => dismiss(false));
  if (!shown) return null;
  const count = releaseRows(shown.releases, lang).length;
  return (
    <div className="qn-wn" role="presentation" data-whatsnew="">
      <div className="qn-wn__box" role="dialog" aria-modal="true" aria-labelledby="qn-wn-title">
        <h2 className="qn-wn__title" id="qn-wn-title">
          {t("set.changes")}
        </h2>
        <p className="qn-wn__line" data-whatsnew-line="">
          {count > 1 ? t("rel.dialog.many", { v0: shown.version, v1: count }) : t("rel.dialog.one", { v0: shown.version })}
        </p>
        <div className="qn-wn__list">
          <ReleaseList releases={shown.releases} allOpen />
        </div>
        <div className="qn-wn__buttons">
          <button type="button" className="qn-wn__btn" title={t("rel.dialog.history_tip")} data-whatsnew-history="" onClick={() => dismiss(true)}>
            {t("rel.dialog.history")}
          </button>
          <button type="button" className="qn-wn__btn qn-wn__btn--main" data-whatsnew-ok="" onClick={() => dismiss(false)} autoFocus>
            {t("rel.dialog.ok")}
          </button>
        </div>
      </div>
    </div>
  );
}
