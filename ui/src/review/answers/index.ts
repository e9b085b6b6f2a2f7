export { AnswerGate, type AnswerGateProps } from "./AnswerGate";
export { buildReceivedSession } from "./receivedSession";
export { ensureReceivedSession, useReceivedSession } from "./received";
