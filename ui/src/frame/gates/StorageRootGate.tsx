// Nothing is shown until the storage root is known. Without one (or when it
// cannot be asked) the first-run wizard runs first, without a way to close
// it; its choices wait until the document has loaded.
import { useEffect, useState, type ReactNode } from "react";
import { storageApi } from "../../core/native/storage";
import { FirstRunWizard, stashWizardState, type WizardState } from "../../settings";

type Gate = { step: "asking" } | { step: "wizard" } | { step: "ready"; root: string };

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

export function StorageRootGate({ children }: { children: (root: string) => ReactNode }) {
  const [gate, setGate] = useState<Gate>({ step: "asking" });

  useEffect(() => {
    let live = true;
    storageRoot().then(
      (root) => live && setGate(root ? { step: "ready", root } : { step: "wizard" }),
      () => live && setGate({ step: "wizard" }),
    );
    return () => {
      live = false;
    };
  }, []);

  const finished = async (state: WizardState) => {
    stashWizardState(state);
    const root = await storageApi.getStorageRoot().catch(() => null);
    if (root) setGate({ step: "ready", root });
  };

  if (gate.step === "asking") return null;
  if (gate.step === "ready") return <>{children(gate.root)}</>;
  return <FirstRunWizard mode="manage" onDone={(s) => void finished(s)} />;
}
