// The review area's surface for the rest of the interface. The views come in
// a chunk of their own (lazyViews); here are the model, the client and what
// the frame shows before the area is first opened.
export * from "./model";
export * from "./client";
export { CommonTab } from "./threads/CommonTab";
export type { ExchangePanelProps, DiscussionProps, ViewerContext, RemarkRepliesContext, Reply, Message } from "./threads";
export { StatusCard, useFeedbackNew } from "./home";
export { sessionsInScope, type ExchangeScope } from "./session/scope";
export type { ReviewAreaProps, SessionViewProps, RunningRecord, Billing } from "./session";
export { ensureReceivedSession } from "./answers/received";
export type { AnswerGateProps } from "./answers";
export type { SendDialogProps, MontageContent, CanvasContent, SendContent, SendSource, ChosenFrame, CanvasNode, FramePlan, Plan, ShotStep, SendFile, Limits } from "./send";
export { encoderSettings } from "./send/plan";
export { framePlan, framesLayout } from "./send/layout";
export { shootWithin } from "./send/ladder";
export { sendFile } from "./send/request";
export type { FeedbackPageProps } from "./settings";
export { ReviewArea, SendDialog, ExchangePanel, FeedbackPage, loadReviewViews } from "./lazyViews";
