// The review session view and the area root around it.
export { ReviewArea, sessionsInScope, type ReviewAreaProps, type ExchangeScope } from "./ReviewArea";
export { SessionView, type SessionViewProps, type RunningRecord } from "./SessionView";
export type { Billing } from "./NoteCard";
export { cleanNoteHtml, allowedHref, typedLink, escapeHtml } from "./noteHtml";
export { answerFilter, isAnswer } from "./answerFilter";
export { shapeKit, SHAPES, type ShapeKit } from "./shapeKit";
