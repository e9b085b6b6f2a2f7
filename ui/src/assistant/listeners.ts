// Telling a set of listeners: each is called, and one that throws keeps
// none of the others uninformed.
export function tellAll<A extends unknown[]>(listeners: ReadonlySet<(...args: A) => void>, ...args: A): void {
  for (const listener of [...listeners]) {
    try {
      listener(...args);
    } catch {
      // the next listener is told all the same
    }
  }
}
