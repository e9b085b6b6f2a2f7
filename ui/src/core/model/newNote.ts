// The record of a new note as a creation makes it: the creation dialogs and
// the assistant's summaries share it.
import type { Rec } from "./types";
import { nowIso, uid } from "./uid";

export function newNote(title: string, projectId: string | null, tabs: Rec[], extra: Rec = {}): Rec {
  return { id: uid(), title, projectId, tabs, gx: null, gy: null, deps: [], routes: {}, chat: [], log: [], reserve: false, updatedAt: nowIso(), ...extra };
}
