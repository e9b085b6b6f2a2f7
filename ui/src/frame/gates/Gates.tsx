// The gates before any work is shown, one inside the other: a storage
// folder, a readable document (with the guard that also ends the program),
// then the first-run wizard over the application, and after it the
// what's-new dialog of an updated program and the update card above it.
import type { ReactNode } from "react";
import type { AppStore } from "../../core/store/appStore";
import { DocumentGuard } from "../DocumentGuard";
import { StorageRootGate } from "./StorageRootGate";
import { WizardGate } from "./WizardGate";
import { WhatsNew } from "../../support";
import { UpdateCard } from "../../settings";

export function Gates({ store, children }: { store: AppStore; children: (root: string) => ReactNode }) {
  return (
    <StorageRootGate>
      {(root) => (
        <DocumentGuard store={store}>
          {children(root)}
          <WizardGate store={store} />
          <WhatsNew store={store} />
          <UpdateCard store={store} />
        </DocumentGuard>
      )}
    </StorageRootGate>
  );
}
