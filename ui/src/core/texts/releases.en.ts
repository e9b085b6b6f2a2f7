// Texts of the release list and the what's-new dialog.
export const releasesEn = {
  "rel.kind.new": "New",
  "rel.kind.improved": "Improved",
  "rel.kind.fixed": "Fixed",
  "rel.kind.changes": "Changes",
  "rel.count.one": "change",
  "rel.count.few": "changes",
  "rel.count.many": "changes",
  "rel.none": "No notes yet.",
  "rel.dialog.many": "Updated to {v0}. Releases you missed: {v1}, all shown, newest first.",
  "rel.dialog.one": "Version {v0}.",
  "rel.dialog.ok": "Got it",
  "rel.dialog.history": "Full history",
  "rel.dialog.history_tip": "Open the whole release history in Help",
} satisfies Record<string, string>;
