export { ExchangePanel, type ExchangePanelProps } from "./ExchangePanel";
export { ThreadCard } from "./ThreadCard";
export { Discussion, type DiscussionProps, type ViewerContext } from "./Discussion";
export { ReceivedBar } from "./ReceivedBar";
export { SendStatusLine } from "./SendStatus";
export { RemarkReplies, type RemarkRepliesContext } from "./RemarkReplies";
export { addReply, dropReply, type Reply } from "./replies";
export type { Message } from "./messages";
export { CommonTab } from "./CommonTab";
