// Ways into an object or a place of the interface from anywhere: the manage
// area opens task and note cards, the settings window opens at a section.
import { AREAS } from "./model/defaults";
import { isRec, type KestrixDocument } from "./model/types";

/** The area exists and the document does not switch it off. */
export function isAreaEnabled(doc: KestrixDocument, area: string): boolean {
  if (!(AREAS as readonly string[]).includes(area)) return false;
  const on = doc.settings.workspacesEnabled;
  return !(isRec(on) && on[area] === false);
}

export function openSettingsSection(cat: string): void {
  window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: { cat } }));
}

/** Asks the manage area to open the card and makes it the active area; null for anything else. */
export function openObjectCard(doc: KestrixDocument, kind: string, id: string): KestrixDocument | null {
  if (kind !== "task" && kind !== "note") return null;
  const list = kind === "task" ? doc.tasks : doc.notes;
  if (!list.some((r) => r.id === id)) return null;
  window.dispatchEvent(new CustomEvent("qn-open-object", { detail: { kind, objectId: id } }));
  return { ...doc, workspaces: { ...doc.workspaces, active: "manage" } };
}
