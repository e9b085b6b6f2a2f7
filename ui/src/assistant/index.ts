// What the manage and notes areas use of the assistant.
export { ModelModeChip, NoModelNotice } from "./ModelModeChip";
export { jsonOf, quickChat, quickReady, quickRequest } from "./quickRequests";
export type { QuickMessage } from "./quickRequests";
