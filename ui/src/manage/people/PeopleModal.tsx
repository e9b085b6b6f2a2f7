// The people section on its own until the settings window holds it.
import { useLayoutEffect } from "react";
import type { AppStore } from "../../core/store/appStore";
import { t } from "../../core/texts";
import { PeoplePanel } from "./PeoplePanel";

export function PeopleModal({ store, onClose, onOpenTask }: { store: AppStore; onClose(): void; onOpenTask(id: string): void }) {
  // Listening from the commit on: an Escape pressed the moment the modal shows still closes it.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || document.querySelector("[role=alertdialog]")) return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="qn-modal" data-people-modal onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="qm-modal-box" role="dialog" aria-modal="true">
        <header className="qm-modal-box__head">
          <h2>{t("kb.people.t")}</h2>
          <button type="button" className="qm-icon-btn" title={t("common.close")} data-people-close onClick={onClose}>
            ✕
          </button>
        </header>
        <PeoplePanel store={store} onOpenTask={onOpenTask} />
      </div>
    </div>
  );
}
