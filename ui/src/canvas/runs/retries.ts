// Automatic retries of a paid run that failed in a way the service may have
// acted on (a lost connection, a server error). The retry is a run of the
// same node, so it reuses the attempt key kept on the node and cannot be
// charged twice; the user's own start or stop drops what was scheduled.

/** Pauses before the first, second and third retry; after that the error stays. */
export const RETRY_DELAYS_MS: readonly number[] = [5000, 20000, 60000];

const timers = new Map<string, ReturnType<typeof setTimeout>>();
const tries = new Map<string, number>();

function cancelTimer(id: string): void {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
}

export const retries = {
  /** Schedules the node's next try; false when its retries are used up. */
  schedule(id: string, again: () => void): boolean {
    const n = tries.get(id) ?? 0;
    const delay = RETRY_DELAYS_MS[n];
    if (delay === undefined) return false;
    cancelTimer(id);
    tries.set(id, n + 1);
    timers.set(
      id,
      setTimeout(() => {
        timers.delete(id);
        again();
      }, delay),
    );
    return true;
  },
  /** A run begins: a scheduled try is not needed any more; the user's own start also counts anew. */
  begin(id: string, auto: boolean): void {
    cancelTimer(id);
    if (!auto) tries.delete(id);
  },
  /** A success or a stop: nothing more to try. */
  clear(id: string): void {
    cancelTimer(id);
    tries.delete(id);
  },
  pending: (id: string): boolean => timers.has(id),
  clearAll(): void {
    for (const id of [...timers.keys()]) cancelTimer(id);
    tries.clear();
  },
};
