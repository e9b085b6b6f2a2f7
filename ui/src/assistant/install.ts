// The assistant's start with the page: the service's capability catalogue
// is kept in the document's settings and asked for once the document is
// loaded; end-to-end tests get the section reader, the paid client and the
// reference shrinking in automation mode.
import { isAutomation } from "../core/bridge";
import { watchDownloads } from "../core/downloads";
import type { KestrixDocument, Rec } from "../core/model/types";
import { appStore } from "../core/store";
import { readAssistant, sectionOf } from "./chats";
import { ackJob, earlierGeneration, newGeneration, pendingJobs, startPaidJob } from "./paid";
import { capabilities, wireCapsStore } from "./paidCaps";
import { classify } from "./paidErrors";
import type { Lookups } from "./tools/index";
import { enableAppTools } from "./appTools";
import { installChatGen } from "./gen/chatGen";
import { prepareRefs, refTarget } from "./gen/refs";
import { stopShrinkWorker } from "../media/workers";

let installed: (() => void) | null = null;

function saveCaps(caps: Rec): void {
  const doc: KestrixDocument | null = appStore.getState().data;
  if (!doc || appStore.getState().readOnly) return;
  appStore.getState().persist({ ...doc, settings: { ...doc.settings, aiCaps: caps } });
}

/** `lookups` are the settings search and the knowledge base, which live in areas above this one. */
export function installAssistant(lookups: Lookups | null = null): () => void {
  if (installed) return installed;
  const offTools = enableAppTools(lookups);
  const offGen = installChatGen();
  // Installs running since before a reload show again from their progress.
  void watchDownloads();
  wireCapsStore({ read: () => appStore.getState().data?.settings.aiCaps, save: saveCaps });
  let asked = false;
  const askOnce = (doc: KestrixDocument | null) => {
    if (asked || !doc) return;
    asked = true;
    void capabilities();
  };
  const stop = appStore.subscribe((state) => askOnce(state.data));
  askOnce(appStore.getState().data);
  if (isAutomation() && window.__qnTest) {
    (window.__qnTest as unknown as Record<string, unknown>).assistant = {
      readAssistant,
      current: () => sectionOf(appStore.getState().data),
      startPaidJob,
      newGeneration: () => {
        const g = newGeneration();
        return { key: g.key, t0: g.t0 };
      },
      earlierGeneration: async (job: string) => {
        const g = await earlierGeneration(job);
        return g ? { key: g.key, t0: g.t0 } : null;
      },
      pendingJobs,
      ackJob,
      classify,
      refs: { prepareRefs, refTarget, stopShrinkWorker },
    };
  }
  installed = () => {
    stop();
    offTools();
    offGen();
    wireCapsStore(null);
    installed = null;
  };
  return installed;
}
