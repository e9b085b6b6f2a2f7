// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

// The native side of a turn: a reader that knows one real PDF, and a model that answers.
const asked: string[] = [];
vi.mock("../core/bridge", () => ({
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    asked.push(cmd);
    if (cmd === "read_document") {
      if (args.path === "/x/real.pdf") return { text: "Смета", chars: 5, kind: "pdf", pages: 1 };
      throw "это не похоже на PDF: May not be a PDF file (continuing anyway)";
    }
    if (cmd === "llm_chat") return { text: "Вижу.", calls: [], truncated: false, charged: 0, left: 0, tokens_in: 0, tokens_out: 0, tokens_charged: null, token_rate_kopecks: null };
    return null;
  },
  listen: async () => () => undefined,
}));

const { readChat, findChat, sectionOf } = await import("./chats");
const { foldNeeded, sendTurn } = await import("./send");
const { appStore } = await import("../core/store");
const { normalizeDocument } = await import("../core/model/normalize");
const { modelById } = await import("./models");

describe("folding a long chat before a turn", () => {
  // Ten messages of 60 estimated tokens each: 600 in all.
  const history = Array.from({ length: 10 }, (_, i) => ({ role: i % 2 ? ("assistant" as const) : ("user" as const), text: `${i}`.padEnd(180, "ж") }));
  const chat = readChat({ id: "c", msgs: history });

  it.each([
    ["without prompt caching past half the limit", 1100, false, true],
    ["without prompt caching at half the limit", 1200, false, false],
    ["with prompt caching past three quarters", 790, true, true],
    ["with prompt caching below three quarters", 1100, true, false],
    ["with no known limit", 0, false, false],
  ])("%s", (_, limit, cache, folds) => {
    const fold = foldNeeded(chat, history, limit, cache);
    expect(fold !== null).toBe(folds);
    if (fold) expect(fold.upto).toBe(4);
  });

  it("takes the chat's digest as the summary, and a folded chat counts as its summary", () => {
    const digested = { ...chat, digest: { text: "Обсуждали смету.", n: 8, at: 1 } };
    const once = foldNeeded(digested, history, 1100, false)!;
    expect(once.text).toContain("Обсуждали смету.");
    expect(foldNeeded({ ...digested, fold: once }, history, 1100, false)).toBeNull();
  });
});

describe("attached documents whose text cannot be read", () => {
  it("each gives a note before the answer; a readable one and a text file give none", async () => {
    appStore.setState({ data: { ...normalizeDocument({}), assistant: { model: "qwen35-9b" } } });
    const files = [
      { id: "f1", name: "fake.pdf", path: "/x/fake.pdf", kind: "pdf" as const },
      { id: "f2", name: "real.pdf", path: "/x/real.pdf", kind: "pdf" as const },
      { id: "f3", name: "notes.txt", path: "/x/notes.txt", kind: "text" as const },
    ];
    const model = modelById("qwen35-9b")!;
    const { chatId } = await sendTurn("Прочти", files, { model, baseUrl: "http://127.0.0.1:8080", tone: "standard", selfRun: false }, { signal: { stop: false } });
    const msgs = findChat(sectionOf(appStore.getState().data), chatId)!.msgs.filter((m) => m.role !== "note" || m.err);
    expect(msgs.map((m) => [m.role, m.text])).toEqual([
      ["user", "Прочти"],
      ["note", "Текст файла «fake.pdf» не прочитался: это не похоже на PDF. Модель увидит только его название."],
      ["assistant", "Вижу."],
    ]);
    expect(asked.filter((c) => c === "read_document")).toHaveLength(2);
  });
});
