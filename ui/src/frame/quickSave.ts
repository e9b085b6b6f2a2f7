// The quick save (Mod+Shift+S): the work menus register providers while they
// are shown, the last one registered saves the next version of the work in
// front. A second press while a save runs, or soon after one started, gets
// the same run.
import { messageOf } from "../core/native/errors";
import { t, translate } from "../core/texts";
import { notify } from "./notices";

export type QuickSaveResult = { saved: string; project: string } | { error: string } | { asked: true } | null | undefined | void;
export type QuickSaveProvider = () => Promise<QuickSaveResult> | QuickSaveResult;

export const QUICK_SAVE_REPEAT_MS = 800;

const providers: QuickSaveProvider[] = [];
let running: Promise<QuickSaveResult> | null = null;
let last: { at: number; run: Promise<QuickSaveResult> } | null = null;

/** Pushes the provider; the remover takes its last registration out wherever it stands. */
export function registerQuickSave(provider: QuickSaveProvider): () => void {
  providers.push(provider);
  return () => {
    const at = providers.lastIndexOf(provider);
    if (at >= 0) providers.splice(at, 1);
  };
}

async function runProvider(provider: QuickSaveProvider): Promise<QuickSaveResult> {
  let result: QuickSaveResult;
  try {
    result = await provider();
  } catch (e) {
    result = { error: messageOf(e) };
  }
  if (result && "saved" in result) notify(translate("quicksave.done", { v0: result.saved, v1: result.project }), "ok");
  else if (result && "error" in result) notify(translate("quicksave.failed", { v0: result.error }));
  return result;
}

/** Saves the next version of the work in front, through the active provider. */
export function quickSave(now: number = Date.now()): Promise<QuickSaveResult> {
  if (running) return running;
  if (last && now - last.at < QUICK_SAVE_REPEAT_MS) return last.run;
  const provider = providers[providers.length - 1];
  if (!provider) {
    notify(t("quicksave.nothing"));
    const none = Promise.resolve<QuickSaveResult>(null);
    last = { at: now, run: none };
    return none;
  }
  const run = runProvider(provider).finally(() => {
    running = null;
  });
  running = run;
  last = { at: now, run };
  return run;
}

export const runQuickSave = quickSave;

/** Forgets the providers and the last run; tests start clean with it. */
export function resetQuickSave(): void {
  providers.length = 0;
  running = null;
  last = null;
}
