export { FeedbackPage, type FeedbackPageProps } from "./FeedbackPage";
