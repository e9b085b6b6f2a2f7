// The hand-offs the application root gives its areas.
export { rootHandoffs, pictureDeps, rebase } from "./bind";
export type { HandoffHost, RootHandoffs } from "./bind";
export { pickerRect } from "./minutes";
export { exposeHandoffsForTests } from "./testHook";
export { assistantNotesOps } from "./assistantNotes";
