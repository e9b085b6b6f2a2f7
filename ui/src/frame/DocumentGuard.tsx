// Wraps the interface around the store: loads the document, runs the guard
// for as long as it is shown, and puts its questions and banners on top.
import { useEffect, useMemo, type ReactNode } from "react";
import { setPageHooks } from "../core/bridge";
import { createGuard, type Guard } from "../core/guard/guard";
import type { AppStore } from "../core/store/appStore";
import { useSlice } from "../core/store/observable";
import { t, translate } from "../core/texts";
import { RecoveryScreen } from "./RecoveryScreen";

function Question({
  title,
  body,
  buttons,
}: {
  title: string;
  body: string;
  buttons: Array<{ label: string; run: () => void; main?: boolean }>;
}) {
  return (
    <div className="doc__veil">
      <section className="doc__card" role="alertdialog" aria-label={title}>
        <h2 className="doc__title">{title}</h2>
        <p>{body}</p>
        <div className="doc__buttons">
          {buttons.map((b) => (
            <button
              key={b.label}
              type="button"
              className={b.main ? "doc__button doc__button--main" : "doc__button"}
              onClick={b.run}
            >
              {b.label}
            </button>
          ))}
        </div>
      </section>
    </div>
  );
}

function GuardQuestions({ guard }: { guard: Guard }) {
  const dialog = useSlice(guard, (s) => s.dialog);
  const exit = useSlice(guard, (s) => s.exit);
  if (exit?.kind === "generations")
    return (
      <Question
        title={translate("gen.exit.title", { v0: exit.count })}
        body={t("gen.exit.body")}
        buttons={[
          { label: t("gen.exit.close"), run: () => exit.answer(true) },
          { label: t("gen.exit.wait"), run: () => exit.answer(false), main: true },
        ]}
      />
    );
  if (exit?.kind === "save-failed")
    return (
      <Question
        title={t("exit.save_failed.title")}
        body={translate("exit.save_failed.body", { v0: exit.why })}
        buttons={[
          { label: t("exit.quit_anyway"), run: () => exit.answer(true) },
          { label: t("exit.stay"), run: () => exit.answer(false), main: true },
        ]}
      />
    );
  if (dialog?.kind === "foreign-lock")
    return (
      <Question
        title={t("boot.elsewhere")}
        body={`«${dialog.lock.device}${t("boot.elsewhere.body")}`}
        buttons={[
          { label: t("boot.anyway"), run: () => guard.answerForeignLock("anyway") },
          { label: t("boot.open_ro"), run: () => guard.answerForeignLock("read-only"), main: true },
        ]}
      />
    );
  if (dialog?.kind === "external-change")
    return (
      <Question
        title={t("boot.changed")}
        body={t("boot.changed.body")}
        buttons={[
          { label: t("boot.keep"), run: () => void guard.answerExternalChange("keep") },
          { label: t("boot.reload"), run: () => void guard.answerExternalChange("reload"), main: true },
        ]}
      />
    );
  return null;
}

export function DocumentGuard({ store, children }: { store: AppStore; children: ReactNode }) {
  const guard = useMemo(() => createGuard(store), [store]);
  const loadError = useSlice(store, (s) => s.loadError);
  const readOnly = useSlice(store, (s) => s.readOnly);
  const readOnlyWhy = useSlice(store, (s) => s.readOnlyWhy);

  useEffect(() => {
    // The document read at start is kept: reading it again here would drop
    // whatever changed since (its save waits for the debounce).
    const s = store.getState();
    if (!s.data && !s.loadError) void s.load();
    void guard.start();
    const removeHooks = setPageHooks({
      closeRequested: async (info) => guard.closeRequested(info?.tray === true),
      settle: () => guard.sessionEnding(),
    });
    return () => {
      guard.stop();
      removeHooks();
    };
  }, [guard, store]);

  if (loadError) return <RecoveryScreen store={store} error={loadError} />;
  return (
    <>
      {readOnly && (
        <div className="doc__banner" role="status" data-banner="read-only">
          {t(readOnlyWhy === "newer" ? "docguard.store_newer" : "boot.read_only")}
        </div>
      )}
      {children}
      <GuardQuestions guard={guard} />
    </>
  );
}
