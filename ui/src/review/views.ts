// The review views other parts show, in a chunk of their own (see lazyViews).
export { ReviewArea } from "./session/ReviewArea";
export { SendDialog } from "./send/SendDialog";
export { ExchangePanel } from "./threads/ExchangePanel";
export { FeedbackPage } from "./settings/FeedbackPage";
