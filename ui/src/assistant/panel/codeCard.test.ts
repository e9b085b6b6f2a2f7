import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../core/bridge", () => ({ invoke: async () => null, listen: async () => () => undefined }));
const { appStore } = await import("../../core/store");
const { normalizeDocument } = await import("../../core/model/normalize");
const { sectionOf } = await import("../chats");
const { runCode, skipCode } = await import("./codeCard");

const card = { id: "m1", role: "note", text: "Предлагаю код", at: 1, ask: { kind: "code", code: "print(1)", why: "Поставить куб" } };
const msgs = () => sectionOf(appStore.getState().data).chats[0]!.msgs;

beforeEach(() => {
  appStore.setState({ data: { ...normalizeDocument({}), assistant: { openId: "c", chats: [{ id: "c", title: "", at: 1, editedAt: 1, msgs: [card] }] } } });
});

describe("a card of Blender code", () => {
  it.each([
    ["an answer with a result", async () => ({ ok: true, result: { made: "Cube" } }), 'Выполнено. result: {"made":"Cube"}', false],
    ["an answer without a result", async () => ({ ok: true }), "Выполнено.", false],
    ["a long result cut at 400 characters", async () => ({ ok: true, result: "ж".repeat(500) }), `Выполнено. result: "${"ж".repeat(399)}…`, false],
    ["a refusal with its reason", async () => ({ ok: false, message: "нельзя в режиме осмотра" }), "Blender отказал: нельзя в режиме осмотра", true],
    ["a refusal without one", async () => ({ ok: false }), "Blender отказал: без объяснения", true],
    ["no bridge", async () => { throw new Error("соединение отклонено"); }, "Мост не ответил: соединение отклонено", true],
  ])("run: %s", async (_, call, note, err) => {
    const seen: unknown[] = [];
    await runCode("c", "m1", "print(1)", 9877, async (...args) => {
      seen.push(args);
      return call();
    });
    expect(seen).toEqual([[9877, "execute_code", { code: "print(1)" }]]);
    expect(msgs()[0]!.askDone).toBe("run");
    expect(msgs().slice(1).map((m) => [m.text, m.err === true])).toEqual([["Выполняю код в Blender…", false], [note, err]]);
  });

  it("a refusal by the user settles the card and says so", () => {
    skipCode("c", "m1");
    expect(msgs()[0]!.askDone).toBe("skip");
    expect(msgs()[1]).toMatchObject({ text: "Код не выполнен — вы отказались.", tool: "blender_code" });
  });
});
