// The page side of a media worker: requests by id with answers as promises;
// a worker that fails (or cannot start) is disabled until the page reloads
// and answers null to every pending and later request, so callers fall back
// to the page thread.
export interface WorkerClient<In, Out> {
  request(message: In, id: string | number, transfer?: Transferable[]): Promise<Out | null>;
  post(message: In, transfer?: Transferable[]): void;
  /** Stops the worker as a failure would; answers the waiting requests null and tells how many there were. */
  terminate(): number;
  readonly disabled: boolean;
}

export function workerClient<In, Out>(make: () => Worker, idOf: (answer: Out) => string | number): WorkerClient<In, Out> {
  let worker: Worker | null = null;
  let disabled = false;
  const pending = new Map<string | number, (answer: Out | null) => void>();
  const fail = (): number => {
    disabled = true;
    worker?.terminate();
    worker = null;
    const waiting = [...pending.values()];
    pending.clear();
    for (const done of waiting) done(null);
    return waiting.length;
  };
  const ensure = (): Worker | null => {
    if (disabled) return null;
    if (worker) return worker;
    try {
      worker = make();
    } catch {
      fail();
      return null;
    }
    worker.onmessage = (e: MessageEvent<Out>) => {
      const id = idOf(e.data);
      const done = pending.get(id);
      pending.delete(id);
      done?.(e.data);
    };
    worker.onerror = () => void fail();
    worker.onmessageerror = () => void fail();
    return worker;
  };
  return {
    request(message, id, transfer = []) {
      const w = ensure();
      if (!w) return Promise.resolve(null);
      return new Promise((resolve) => {
        pending.set(id, resolve);
        w.postMessage(message, transfer);
      });
    },
    post(message, transfer = []) {
      ensure()?.postMessage(message, transfer);
    },
    terminate: fail,
    get disabled() {
      return disabled;
    },
  };
}
