// Loads AudioWorklet modules once per context and URL and makes their nodes.
// A failed load is forgotten, so the next call tries again.
const loads = new WeakMap<BaseAudioContext, Map<string, Promise<void>>>();
const loaded = new WeakMap<BaseAudioContext, Set<string>>();

const setOf = <T>(map: WeakMap<BaseAudioContext, T>, ctx: BaseAudioContext, make: () => T): T => {
  let v = map.get(ctx);
  if (!v) map.set(ctx, (v = make()));
  return v;
};

export function loadModule(ctx: BaseAudioContext, url: string): Promise<void> {
  const worklet = (ctx as { audioWorklet?: AudioWorklet }).audioWorklet;
  if (!worklet || typeof AudioWorkletNode === "undefined") return Promise.reject(new Error("AudioWorklet is not available"));
  const mine = setOf(loads, ctx, () => new Map<string, Promise<void>>());
  const known = mine.get(url);
  if (known) return known;
  const p = worklet.addModule(url).then(
    () => void setOf(loaded, ctx, () => new Set<string>()).add(url),
    (e: unknown) => {
      mine.delete(url);
      throw e;
    },
  );
  mine.set(url, p);
  return p;
}

export const isLoaded = (ctx: BaseAudioContext, url: string): boolean => loaded.get(ctx)?.has(url) === true;

/** The node once its module is loaded. */
export async function createNode(ctx: BaseAudioContext, url: string, name: string, options?: AudioWorkletNodeOptions): Promise<AudioWorkletNode> {
  if (ctx.state === "closed") throw new Error("AudioContext is closed");
  await loadModule(ctx, url);
  if ((ctx.state as string) === "closed") throw new Error("AudioContext is closed");
  return new AudioWorkletNode(ctx, name, options);
}

/** The node now; its module must be loaded in this context already. */
export function createNodeSync(ctx: BaseAudioContext, url: string, name: string, options?: AudioWorkletNodeOptions): AudioWorkletNode {
  if (!isLoaded(ctx, url)) throw new Error(`AudioWorklet module for '${name}' is not loaded in this context`);
  return new AudioWorkletNode(ctx, name, options);
}
