// Wires the preview caches into the task lifecycle and the settings: the
// active task owns new entries, a task going to sleep drops its own, and
// the limits follow `previewSysMb` and `previewFramesMb`.
import { appStore } from "../core/store/appStore";
import { setPreviewCacheHooks } from "../core/units/sleep";
import { registerPreviewCache } from "../core/previewCaches";
import { dropOwnerEverywhere, framesCache, setCacheLimits, setCacheOwner, sysCache, type PreviewCache } from "./previewCache";

// The storage page lists and empties the caches through the shared registry; their limits follow the settings below.
const registered = (cache: PreviewCache) =>
  registerPreviewCache({
    stats: () => {
      const s = cache.stats();
      return { name: s.name, entries: s.entries, bytes: s.bytes, limit: s.limitBytes > 0 ? s.limitBytes : null, hits: s.hits, misses: s.misses, evicted: s.evicted };
    },
    clear: () => void cache.clear(),
    setLimitMb: () => undefined,
  });

let installed = false;

export function installPreviewCaches(): void {
  if (installed) return;
  installed = true;
  registered(sysCache);
  registered(framesCache);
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
