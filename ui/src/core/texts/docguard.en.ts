// English texts of the document store, the document guard and the storage choice.
import type { docguardRu } from "./docguard.ru";

export const docguardEn: Record<keyof typeof docguardRu, string> = {
  "store.bad_json": "the file is there, but it is not readable JSON — most likely it is damaged",
  "store.bad_content": "the file was read, but its content could not be prepared: ",
  "store.not_utf8": "the file holds bytes that do not make UTF-8 text: it is damaged or it is not a database file",
  "boot.unreadable": "The database cannot be read",
  "boot.bad_json": "The file kestrix.json is there, but it could not be read as data.",
  "boot.locked":
    "The file kestrix.json is there, but it could not be opened — perhaps another program (an antivirus, a cloud client) holds it, or there is no permission to read it.",
  "boot.not_text":
    "The file kestrix.json is there, but it is not text: some of its bytes do not read as UTF-8, so the file is damaged. It has been kept as it is — nothing in it was changed.",
  "boot.no_write": "While this is so the app writes nothing to disk — otherwise an empty database would be laid over your data.",
  "boot.can_restore": "You can go back to a daily snapshot. The unreadable file is not deleted — it moves to",
  "boot.under_name": "under the name",
  "boot.no_snaps":
    "There are no daily snapshots in the folder — nothing to restore from. Do not delete kestrix.json: most likely the data in it is intact.",
  "boot.looking_snaps": "Looking for snapshots…",
  "boot.tasks_n": "tasks:",
  "boot.snap_empty": "the snapshot is empty",
  "boot.changed": "The database changed on disk",
  "boot.changed.body":
    "While the app was minimised, someone (or a sync) updated the data. You can reload the current version, or continue — the earlier version will be kept automatically as a conflict snapshot at the next save, nothing is lost.",
  "boot.keep": "Continue as is",
  "boot.reload": "Reload",
  "boot.elsewhere": "Open on another device",
  "boot.elsewhere.body":
    "» is working with this database right now. You can open it read-only so that your edits do not collide, or continue anyway.",
  "boot.unknown_device": "an unknown computer",
  "boot.anyway": "Continue anyway",
  "boot.open_ro": "Open read-only",
  "boot.read_only": "Read-only — changes are not saved to disk while it is open on another device",
  "docguard.store_newer":
    "The storage folder was saved by a newer version of QN Veduzade. To keep your data safe everything is open for viewing only — changes are not saved. Please update the program.",
  "common.try_again": "Try again",
  "gen.exit.title": "Generations running: {v0}",
  "gen.exit.body": "If you close now they are not lost: the result arrives at the next start, and tokens are not charged twice.",
  "gen.exit.close": "Close",
  "gen.exit.wait": "Wait",
  "exit.save_failed.title": "The latest changes were not saved",
  "exit.save_failed.body": "The database could not be written to disk: {v0}. If you quit now, the latest edits are lost.",
  "exit.quit_anyway": "Quit anyway",
  "exit.stay": "Stay",
  "gate.title": "Where to keep your data",
  "gate.body": "Choose the folder that will hold the database (kestrix.json) and its snapshots. It may be a cloud folder.",
  "gate.choose": "Choose a folder…",
  "gate.checking": "Checking the storage folder…",
  "doc.loading": "Loading the database…",
  "doc.root": "Storage folder",
  "doc.tasks": "Tasks",
  "doc.notes": "Notes",
  "doc.pages": "Pages",
  "doc.state.idle": "All changes saved",
  "doc.state.saving": "Saving…",
  "doc.state.saved": "Saved",
  "doc.state.error": "Could not save — will retry at the next edit",
};
