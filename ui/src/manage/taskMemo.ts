// Answers about one task kept while the task record and the other inputs
// stay the same objects: a change of the document replaces only the records
// it touches, so a tick recomputes one task, not ten thousand.
import type { Rec } from "../core/model/types";

export function taskMemo<A extends unknown[], T>(compute: (task: Rec, ...args: A) => T): (task: Rec, ...args: A) => T {
  const kept = new WeakMap<Rec, { args: A; value: T }>();
  return (task, ...args) => {
    const hit = kept.get(task);
    if (hit && hit.args.every((a, i) => a === args[i])) return hit.value;
    const value = compute(task, ...args);
    kept.set(task, { args, value });
    return value;
  };
}
