/** The frame's new-chat key, sent to the open panel. */
export const ASSISTANT_NEW_CHAT = "qn:assistant-new-chat";
