// The root's status lines: one text note, one opening banner and one keep
// question, each replaced by the next of its kind. Module-level so that the
// flows that open files can raise them without holding the root.
import { observable, type Observable } from "../../core/store/observable";

export interface KeepQuestion {
  unitId: string;
  name: string;
}

export interface RootStatusState {
  note: { text: string; id: number } | null;
  /** The name of the unit being opened. */
  opening: string | null;
  keep: KeepQuestion | null;
}

export const NOTE_MS = 7000;

let lastId = 0;
export const rootStatus: Observable<RootStatusState> = observable<RootStatusState>({ note: null, opening: null, keep: null });

/** Shows a text note; an empty text is ignored. */
export function rootNote(text: string): void {
  const trimmed = typeof text === "string" ? text.trim() : "";
  if (trimmed === "") return;
  lastId += 1;
  rootStatus.setState({ note: { text: trimmed, id: lastId } });
}

export function clearRootNote(id?: number): void {
  const note = rootStatus.getState().note;
  if (note && (id === undefined || note.id === id)) rootStatus.setState({ note: null });
}

export function showOpening(name: string | null): void {
  rootStatus.setState({ opening: name });
}

export function askKeep(question: KeepQuestion | null): void {
  rootStatus.setState({ keep: question });
}

/** What opening a file asks the root to show. */
export function showOpenOutcome(outcome: { note: string | null; keep: KeepQuestion | null }): void {
  if (outcome.note) rootNote(outcome.note);
  if (outcome.keep) askKeep(outcome.keep);
}
