import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./core/fonts";
import { initBridge } from "./core/bridge";
import { appStore, exposeStoreForTests } from "./core/store";
import { DocumentGuard } from "./frame/DocumentGuard";
import { DocumentStatus } from "./frame/DocumentStatus";
import { StorageGate } from "./frame/StorageGate";

initBridge();
exposeStoreForTests();

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element");

createRoot(root).render(
  <StrictMode>
    <StorageGate>
      {(storageRoot) => (
        <DocumentGuard store={appStore}>
          <DocumentStatus store={appStore} root={storageRoot} />
        </DocumentGuard>
      )}
    </StorageGate>
  </StrictMode>,
);
