// Small documents for the board's tests: tasks and notes in project "p".
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument, Rec } from "../../core/model/types";

export function boardDoc(parts: { tasks?: Rec[]; notes?: Rec[]; ghosts?: Rec[]; frames?: Rec[]; projects?: Rec[]; settings?: Rec }): KestrixDocument {
  const doc = normalizeDocument({
    schemaVersion: 19,
    projects: parts.projects ?? [{ id: "p", name: "Проект", color: "#5FB3A1" }],
    tasks: (parts.tasks ?? []).map((x) => ({ projectId: "p", title: String(x.id), estimate: 1, ...x })),
    notes: (parts.notes ?? []).map((x) => ({ projectId: "p", title: String(x.id), tabs: [], ...x })),
    ghosts: parts.ghosts ?? [],
    frames: parts.frames ?? [],
  });
  return parts.settings ? { ...doc, settings: { ...doc.settings, ...parts.settings } } : doc;
}
