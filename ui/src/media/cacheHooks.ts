// Wires the preview caches into the task lifecycle and the settings: the
// active task owns new entries, a task going to sleep drops its own, and
// the limits follow `previewSysMb` and `previewFramesMb`.
import { appStore } from "../core/store/appStore";
import { setPreviewCacheHooks } from "../core/units/sleep";
import { dropOwnerEverywhere, setCacheLimits, setCacheOwner } from "./previewCache";

let installed = false;

export function installPreviewCaches(): void {
  if (installed) return;
  installed = true;
  setPreviewCacheHooks({ setActiveOwner: setCacheOwner, dropOwner: (id) => void dropOwnerEverywhere(id) });
  let last: [unknown, unknown] | null = null;
  const follow = () => {
    const s = appStore.getState().data?.settings as { previewSysMb?: unknown; previewFramesMb?: unknown } | undefined;
    const now: [unknown, unknown] = [s?.previewSysMb, s?.previewFramesMb];
    if (last && last[0] === now[0] && last[1] === now[1]) return;
    last = now;
    setCacheLimits(s);
  };
  follow();
  appStore.subscribe(follow);
}
