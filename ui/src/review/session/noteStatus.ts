// The four states of a note and the click that moves it to the next one.
import { t } from "../../core/texts";
import { NOTE_STATUSES, type NoteStatus } from "../model/session";

/** open → doing → done → argued → open */
export const nextStatus = (s: NoteStatus): NoteStatus => NOTE_STATUSES[(NOTE_STATUSES.indexOf(s) + 1) % NOTE_STATUSES.length]!;

export const statusLabel = (s: NoteStatus): string => t(`review.note.${s}`);
