// The review session view and the area root around it.
export { ReviewArea, type ReviewAreaProps } from "./ReviewArea";
export { sessionsInScope, type ExchangeScope } from "./scope";
export { SessionView, type SessionViewProps, type RunningRecord } from "./SessionView";
export type { Billing } from "./NoteCard";
export { cleanNoteHtml, allowedHref, typedLink, escapeHtml } from "./noteHtml";
export { answerFilter, isAnswer } from "./answerFilter";
export { shapeKit, SHAPES, type ShapeKit } from "./shapeKit";
