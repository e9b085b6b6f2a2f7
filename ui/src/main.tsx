import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./core/fonts";
import { initBridge } from "./core/bridge";
import { appStore, exposeStoreForTests } from "./core/store";
import { Gates } from "./frame/gates";
import { AppRoot } from "./frame/root";
import { NoticeHost } from "./frame/notices";
import { TitleBar } from "./frame/titlebar";
import { startLanguage, useLanguage } from "./core/texts";

initBridge();
exposeStoreForTests();
// The system language until the document's own choice is loaded.
startLanguage();

// Every text follows a switch of language: the whole frame renders again.
function Frame() {
  useLanguage();
  return (
    <>
      <TitleBar />
      <Gates store={appStore}>{(storageRoot) => <AppRoot store={appStore} root={storageRoot} />}</Gates>
      <NoticeHost />
    </>
  );
}

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element");

createRoot(root).render(
  <StrictMode>
    <Frame />
  </StrictMode>,
);
