// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

// The native side with one installed local model and its running server:
// the writing request must reach the model call unchanged.
const chats: Record<string, unknown>[] = [];
const native = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
  switch (cmd) {
    case "models_status":
      return [{ id: "qwen35-9b", state: "ready" }];
    case "llama_status":
      return { running: true, ours: true, exe: "/x", port: 8090, base_url: "http://127.0.0.1:8090", idle_min: 0, plan: "", ctx: 8192 };
    case "llm_chat":
      chats.push(args.req as Record<string, unknown>);
      return { text: "\n Готовый абзац. \n", calls: [], truncated: false, charged: 0, left: 0, tokens_in: 0, tokens_out: 0, tokens_charged: null, token_rate_kopecks: null };
    default:
      throw new Error(`unexpected command ${cmd}`);
  }
};
vi.mock("../../core/bridge", () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => native(cmd, args), listen: async () => () => undefined, isAutomation: () => false }));

const { askNoteText } = await import("./askNoteText");
const { refreshInstalled } = await import("../../assistant/engine");
const { appStore } = await import("../../core/store");
const { t } = await import("../../core/texts");

beforeEach(() => {
  chats.length = 0;
});

describe("the page's AI writing through the local model", () => {
  it("sends the writing instruction and the request to the local model and answers trimmed", async () => {
    await refreshInstalled();
    appStore.setState({ data: { settings: { aiQuickMode: "local" } } as never });
    expect(await askNoteText({ prompt: "Про свет", source: "" })).toBe("Готовый абзац.");
    expect(chats).toEqual([
      expect.objectContaining({
        kind: "local",
        base_url: "http://127.0.0.1:8090",
        model_id: "qwen35-9b",
        system: t("ai.prompt.note"),
        messages: [{ role: "user", text: "Про свет" }],
        max_tokens: 2000,
        temperature: 0.6,
        think: false,
        tools: null,
      }),
    ]);
  });
});
