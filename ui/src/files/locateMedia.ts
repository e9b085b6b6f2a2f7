// Locating a missing file from the media rows: the open dialog, the check
// of the chosen file, and the other missing rows of the same old folder
// placed with it under one undo step.
import { locateFile, type LocateHost } from "../core/media/locate";
import type { Rec } from "../core/model/types";
import { fileDialogApi } from "../core/native/projects";
import { appStore } from "../core/store";
import { confirmDialog, notify } from "../frame";
import { queueBackgroundCopy } from "./copyQueue";

export const appLocateHost: LocateHost = {
  pickFile: (title, filters) => fileDialogApi.pickOpenFile(filters, title),
  confirm: (message) => confirmDialog({ title: message }),
  media: () => appStore.getState().data?.media ?? [],
  commit: async (media, label) => {
    const state = appStore.getState();
    const doc = state.data;
    if (!doc) return;
    state.pushUndo(label, doc);
    state.persist({ ...doc, media });
  },
  recopy: (ids) => {
    for (const id of ids) void queueBackgroundCopy(id);
  },
  notify: (message, kind) => notify(message, kind),
};

/** Asks where the row's file is now; true when something was placed. */
export function locateMedia(row: Rec, rows: readonly Rec[], host: LocateHost = appLocateHost): Promise<boolean> {
  return locateFile(host, row, rows);
}
