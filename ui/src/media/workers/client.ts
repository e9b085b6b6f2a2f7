// The page side of a media worker: requests by id with answers as promises;
// a worker that fails (or cannot start) is disabled until the page reloads
// and answers null to every pending and later request, so callers fall back
// to the page thread.
export interface WorkerClient<In, Out> {
  request(message: In, id: string | number, transfer?: Transferable[]): Promise<Out | null>;
  post(message: In, transfer?: Transferable[]): void;
  readonly disabled: boolean;
}

export function workerClient<In, Out>(make: () => Worker, idOf: (answer: Out) => string | number): WorkerClient<In, Out> {
  let worker: Worker | null = null;
  let disabled = false;
  const pending = new Map<string | number, (answer: Out | null) => void>();
  const fail = () => {
    disabled = true;
    worker?.terminate();
    worker = null;
    for (const done of pending.values()) done(null);
    pending.clear();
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
    worker.onerror = fail;
    worker.onmessageerror = fail;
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
    get disabled() {
      return disabled;
    },
  };
}
