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
  // Several requests may share an id (the hue table is asked by its curves' key); each gets the answer.
  const pending = new Map<string | number, ((answer: Out | null) => void)[]>();
  const settle = (id: string | number, answer: Out | null): void => {
    const waiting = pending.get(id);
    pending.delete(id);
    for (const done of waiting ?? []) done(answer);
  };
  const fail = (): number => {
    disabled = true;
    worker?.terminate();
    worker = null;
    const ids = [...pending.keys()];
    const count = [...pending.values()].reduce((n, list) => n + list.length, 0);
    for (const id of ids) settle(id, null);
    return count;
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
    worker.onmessage = (e: MessageEvent<Out>) => settle(idOf(e.data), e.data);
    worker.onerror = () => void fail();
    worker.onmessageerror = () => void fail();
    return worker;
  };
  return {
    request(message, id, transfer = []) {
      const w = ensure();
      if (!w) return Promise.resolve(null);
      return new Promise((resolve) => {
        const list = pending.get(id);
        if (list) return void list.push(resolve);
        pending.set(id, [resolve]);
        try {
          w.postMessage(message, transfer);
        } catch {
          // A message the worker cannot take (not cloneable, already transferred) fails alone; the caller falls back.
          settle(id, null);
        }
      });
    },
    post(message, transfer = []) {
      try {
        ensure()?.postMessage(message, transfer);
      } catch {
        // Posts are hints (the waveform's peaks); a later request that misses them posts again or falls back.
      }
    },
    terminate: fail,
    get disabled() {
      return disabled;
    },
  };
}
