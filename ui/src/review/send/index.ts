export { SendDialog, type SendDialogProps } from "./SendDialog";
export { SendButton } from "./SendButton";
export { sessionContent, sessionSource, type MontageContent, type CanvasContent, type SendContent } from "./sending";
export type { SendSource } from "./request";
export type { ChosenFrame, CanvasNode, FramePlan } from "./layout";
export { encoderSettings, type Plan } from "./plan";
