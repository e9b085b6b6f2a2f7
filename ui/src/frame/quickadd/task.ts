// A new task record from a parsed phrase; the store's task normaliser
// completes the rest.
import type { Rec } from "../../core/model/types";
import { newTaskRecord } from "../../core/model/newTask";
import type { ParsedTask } from "./phrase";

export function newTaskFromPhrase(parsed: ParsedTask | null): Rec {
  return newTaskRecord({ ...(parsed ?? {}) });
}
