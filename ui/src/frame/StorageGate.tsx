// Shows nothing until the storage root is known; without one, asks for a
// folder first. Its children appear only once a root exists.
import { useEffect, useState, type ReactNode } from "react";
import { messageOf } from "../core/native/errors";
import { storageApi } from "../core/native/storage";
import { t, translate } from "../core/texts";
import "./Document.css";

type Gate = { step: "checking" } | { step: "choose"; busy: boolean; error: string | null } | { step: "ready"; root: string };

export function storageErrorText(e: unknown): string {
  const text = messageOf(e);
  return text === "storage:denied" ? t("wiz.store.denied") : translate("wiz.store.failed", { v0: text });
}

let early: Promise<string | null> | null = null;

/** Asks for the storage root before the first render, so that the answer is there when the gate mounts. */
export function askStorageRootEarly(): Promise<string | null> {
  early = storageApi.getStorageRoot();
  return early;
}

function storageRoot(): Promise<string | null> {
  const asked = early ?? storageApi.getStorageRoot();
  early = null;
  return asked;
}

export function StorageGate({ children }: { children: (root: string) => ReactNode }) {
  const [gate, setGate] = useState<Gate>({ step: "checking" });

  useEffect(() => {
    let live = true;
    storageRoot().then(
      (root) => live && setGate(root ? { step: "ready", root } : { step: "choose", busy: false, error: null }),
      (e: unknown) => live && setGate({ step: "choose", busy: false, error: storageErrorText(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  const choose = async () => {
    setGate({ step: "choose", busy: true, error: null });
    try {
      const path = await storageApi.pickDirectory(t("gate.title"));
      if (!path) {
        setGate({ step: "choose", busy: false, error: null });
        return;
      }
      await storageApi.initStorageRoot(path);
      setGate({ step: "ready", root: path });
    } catch (e) {
      setGate({ step: "choose", busy: false, error: storageErrorText(e) });
    }
  };

  if (gate.step === "checking") return <main className="doc doc--center" aria-busy="true" />;
  if (gate.step === "ready") return <>{children(gate.root)}</>;
  return (
    <main className="doc doc--center">
      <section className="doc__card" data-screen="storage-gate">
        <h1 className="doc__title">{t("gate.title")}</h1>
        <p>{t("gate.body")}</p>
        <button type="button" className="doc__button doc__button--main" disabled={gate.busy} onClick={() => void choose()}>
          {t("gate.choose")}
        </button>
        {gate.error && (
          <p className="doc__error" role="alert">
            {gate.error}
          </p>
        )}
      </section>
    </main>
  );
}
