export { StatusCard } from "./StatusCard";
export { useFeedbackNew } from "./feedbackNew";
