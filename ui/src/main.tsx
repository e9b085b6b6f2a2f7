import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import "./core/fonts";
// The document's own rules (full height, the hidden attribute, focus rings), before any area's.
import "./frame/Document.css";
import { initBridge, isAutomation } from "./core/bridge";
import { markStartup } from "./core/startup";
import { appStore, exposeStoreForTests } from "./core/store";
import { setLoadMigration } from "./core/store/appStore";
import { migrateOldPlace } from "./frame/gates";
import { askStorageRootEarly } from "./frame/gates/StorageRootGate";
import { exposeSymbolsForTests } from "./frame/symbols";
import { exposePageCallbacksForTests } from "./frame/root/usePageCallbacks";
import { exposeRenderForTests } from "./core/native/render";
import { Gates } from "./frame/gates";
import { AppRoot } from "./frame/root";
import { InstallCardHost, NoticeHost } from "./frame/notices";
import { TitleBar } from "./frame/titlebar";
import { startLanguage, useLanguage } from "./core/texts";
import { followDocumentLanguage } from "./core/settings/ui";
import { useSlice } from "./core/store/observable";
import { ThemeProvider, useThemeEpoch } from "./settings/theme";
import { shownArea } from "./frame/root/areas";
import { installFrameGuards, reportRenderError } from "./frame/titlebar/guards";
import { installHelpKeys } from "./support/keyCapture";
import { installPreviewCaches } from "./media/cacheHooks";
import { followLibraryRows } from "./core/media/libraryIndex";
import { setCanvasContentStep, setReviewsStep } from "./core/model/normalize";
import { installReviewClient, normalizeSessions } from "./review";
import { stripContentDataUrls } from "./canvas";
import { installAssistant, setOfferGate, type AssistantLookups } from "./assistant";
import { LegalGate, ensureOfferAccepted, legalFlush, placeText, searchSettings } from "./settings";
import { kbByArea, kbSearch, type KbTopic } from "./support";
import { CloudNotice } from "./frame/notices/CloudNotice";

markStartup("script");
initBridge();
// Before the frame's key listeners: a shown help surface takes every key first.
installHelpKeys();
// The benchmark harness is a chunk of its own: only a benchmark stand loads it.
installFrameGuards({ installBench: () => import("./bench").then((harness) => harness.install()) });
installPreviewCaches();
followLibraryRows(appStore);
setLoadMigration((doc) => migrateOldPlace(doc));
// Before the document loads: its review sessions pass the review rules.
setReviewsStep((list) => normalizeSessions(list));
setCanvasContentStep(stripContentDataUrls);
installReviewClient();
// The assistant's lookups of settings and features are those of the settings window and the knowledge base.
const feature = (x: KbTopic) => ({ area: x.area, title: x.title, what: x.what });
const assistantLookups: AssistantLookups = {
  settings: (q) => searchSettings(q).map((h) => ({ label: h.label, where: placeText(h.entry.cat, h.entry.tab, h.entry.sub) })),
  features: (q) => kbSearch(q).map(feature),
  featuresOf: (area) => (["manage", "notes", "canvas", "edit", "review"].includes(area) ? kbByArea(area as KbTopic["area"]).map(feature) : []),
};
installAssistant(assistantLookups);
// Paid requests wait for the public offer; consent actions of an earlier run go out.
setOfferGate(() => ensureOfferAccepted().then(() => undefined));
void legalFlush();
exposeStoreForTests();
exposeSymbolsForTests();
exposePageCallbacksForTests(appStore);
exposeRenderForTests();
// The areas' test hooks are chunks of their own, loaded only for automation;
// the first render waits for them there, so a test never finds one missing.
const testHooks = isAutomation() ? exposeAreaHooksForTests() : Promise.resolve();
// The engine bridge stays its own chunk: loaded here only for automation.
if (isAutomation()) void import("./media/engine/testHook").then((m) => m.exposeEngineForTests());
// The system language until the document's own choice is loaded; the first
// render waits for its dictionary, so an English page does not start Russian.
const language = startLanguage();
// The storage root and the document are asked for before the first render.
askStorageRootEarly().then(
  (root) => {
    if (root) void appStore.getState().load();
  },
  () => undefined,
);

async function exposeAreaHooksForTests(): Promise<void> {
  try {
    const [audio, files, decode, canvas] = await Promise.all([
      import("./media/audio/testHook"),
      import("./files/testHook"),
      import("./media/decode/testHook"),
      import("./canvas/testHook"),
    ]);
    // The audio engine's handle joins the store's; core does not know the engine.
    const hook = window.__qnTest as unknown as Record<string, unknown> | undefined;
    if (hook) hook.media = { ...((hook.media as object | undefined) ?? {}), ...audio.audioTestHook() };
    files.exposeFilesForTests();
    decode.exposeDecodeForTests();
    canvas.exposeCanvasForTests();
  } catch (e) {
    console.warn("the test hooks did not load", e);
  }
}

// A change of theme mounts the work interface afresh, so that parts reading
// colours while they render take the new ones; the gates stay as they are
// and the document is not loaded again.
function WorkInterface({ root }: { root: string }) {
  const epoch = useThemeEpoch();
  return <AppRoot key={epoch} store={appStore} root={root} />;
}

// Every text follows a switch of language: the whole frame renders again.
function Frame() {
  useLanguage();
  const data = useSlice(appStore, (s) => s.data);
  // The document's language as soon as it is read, not only once the work interface mounts.
  const storedLang = (data?.settings.ui as { lang?: unknown } | undefined)?.lang;
  useEffect(() => followDocumentLanguage(storedLang), [storedLang]);
  return (
    <ThemeProvider settings={data?.settings} area={shownArea(data)} flush={() => appStore.getState().flush()}>
      <LegalGate>
        <TitleBar />
        <Gates store={appStore}>{(storageRoot) => <WorkInterface root={storageRoot} />}</Gates>
        <NoticeHost toasts={false} />
        <InstallCardHost />
        <CloudNotice />
      </LegalGate>
    </ThemeProvider>
  );
}

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element");

// Faults inside an area stay in its crash boundary; these are the rest.
const frameRoot = createRoot(root, {
  onUncaughtError: (error, info) => {
    console.error("the interface stopped:", error, info.componentStack);
    reportRenderError("unhandled_exception", error, info.componentStack);
  },
  onRecoverableError: (error, info) => reportRenderError("recoverable_render", error, info.componentStack),
});
void Promise.all([language, testHooks]).then(() =>
  frameRoot.render(
    <StrictMode>
      <Frame />
    </StrictMode>,
  ),
);
