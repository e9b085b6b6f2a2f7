// Running the Blender code the assistant proposed: the user's refusal or
// one "execute_code" through the bridge, each outcome a note of the chat.
import { blenderApi } from "../../core/native/blender";
import { messageOf } from "../../core/native/errors";
import { t } from "../../core/texts";
import { appendMessage, updateAssistant, updateMessage } from "../chats";

export const CODE_TOOL = "blender_code";
const RESULT_CHARS = 400;

type BridgeCall = typeof blenderApi.bridgeCall;

/** Whether the add-on's trust level lets code run at all. */
export const trustRuns = (trust: string | null | undefined): boolean => trust === "normal" || trust === "full";

const note = (chatId: string, text: string, err = false) =>
  updateAssistant((s) => appendMessage(s, chatId, { role: "note", text, tool: CODE_TOOL, ...(err ? { err: true } : {}) }, Date.now()));

export function skipCode(chatId: string, msgId: string): void {
  updateAssistant((s) => updateMessage(s, chatId, msgId, { askDone: "skip" }, Date.now()));
  note(chatId, t("card.code_skipped"));
}

function resultText(result: unknown): string {
  if (result === undefined || result === null) return t("card.code_done");
  const json = JSON.stringify(result) ?? String(result);
  const cut = json.length > RESULT_CHARS;
  return t("card.code_result", { v0: json.slice(0, RESULT_CHARS), v1: cut ? "…" : "" });
}

/** Marks the card run, sends the code, and notes what Blender answered. */
export async function runCode(chatId: string, msgId: string, code: string, port: number, call: BridgeCall = blenderApi.bridgeCall): Promise<void> {
  updateAssistant((s) => updateMessage(s, chatId, msgId, { askDone: "run" }, Date.now()));
  note(chatId, t("card.code_running"));
  try {
    const reply = await call(port, "execute_code", { code });
    if (reply?.ok !== true) note(chatId, t("card.code_refused", { v0: (typeof reply?.message === "string" && reply.message) || t("card.code_no_reason") }), true);
    else note(chatId, resultText(reply.result));
  } catch (e) {
    note(chatId, t("card.code_no_bridge", { v0: messageOf(e) }), true);
  }
}
