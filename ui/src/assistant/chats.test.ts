import { describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument } from "../core/model/types";
import { fakeStore } from "../testing/fakeStore";

const store = fakeStore(defaultDocument());
vi.mock("../core/store", () => ({ appStore: store }));

const {
  addCostEntry,
  appendMessage,
  chatModelId,
  chatsRecord,
  chatSummary,
  chatTitle,
  deleteChat,
  deleteMessages,
  findChat,
  grouped,
  historyTokens,
  ledgerTotal,
  memoryText,
  mergeMemory,
  messagesRecord,
  moveToFolder,
  renameFolder,
  toggleFolder,
  ungroup,
  needsDigest,
  newChat,
  newFolder,
  patchChat,
  pushRecord,
  readAssistant,
  repliesOf,
  restore,
  searchChats,
  sectionOf,
  updateAssistant,
  updateMessage,
} = await import("./chats");
const { availableModels, contextFallback, fitsVram, hasWeakTools, isBlind, listedModels, modelById, pickModel, recommendedLocal, seeingAlternative, sizeLabel } =
  await import("./models");

const msg = (id: string, role: string, text = id, more: object = {}) => ({ id, role, text, at: 1, ...more });
const chat = (id: string, msgs: object[] = [], more: object = {}) => ({ id, title: "", at: 10, editedAt: 10, msgs, ...more });
const longText = (n: number) => "ж".repeat(n);

describe("reading the section", () => {
  it("gives the defaults for anything that is not a section", () => {
    for (const stored of [undefined, null, 7, "x", [1, 2]]) {
      expect(readAssistant(stored)).toEqual({
        chats: [],
        folders: [],
        memory: [],
        model: null,
        mcp: { url: "http://127.0.0.1:9876", on: false },
        bridge: { port: 9877, on: false },
        openId: null,
      });
    }
  });

  it("keeps each list within its limit, the newest entries", () => {
    const chats = Array.from({ length: 81 }, (_, i) => chat(`c${i}`));
    const folders = Array.from({ length: 41 }, (_, i) => ({ id: `f${i}`, name: `F${i}` }));
    const memory = Array.from({ length: 61 }, (_, i) => ({ id: `m${i}`, text: `факт номер ${i}` }));
    const msgs = Array.from({ length: 401 }, (_, i) => msg(`x${i}`, "user"));
    const s = readAssistant({ chats: [...chats.slice(0, 80), chat("c80", msgs)], folders, memory });
    expect([s.chats.length, s.chats[0]!.id, s.chats.at(-1)!.id]).toEqual([80, "c1", "c80"]);
    expect([s.folders.length, s.folders[0]!.id]).toEqual([40, "f1"]);
    expect([s.memory.length, s.memory[0]!.id]).toEqual([60, "m1"]);
    const long = s.chats.at(-1)!;
    expect([long.msgs.length, long.msgs[0]!.id, long.msgs.at(-1)!.id]).toEqual([400, "x1", "x400"]);
  });

  it.each([
    ["a text of 20,001 characters", { text: longText(20_001) }, (m: { text: string }) => m.text.length, 20_000],
    ["a text of 20,000 characters", { text: longText(20_000) }, (m: { text: string }) => m.text.length, 20_000],
    ["a cut inside a surrogate pair", { text: `${"a".repeat(19_999)}😀` }, (m: { text: string }) => m.text.length, 19_999],
    ["a role the chat does not know", { role: "system" }, (m: { role: string }) => m.role, "assistant"],
    ["a pick list of five", { pick: [1, 2, 3, 4, 5].map((n) => ({ id: `p${n}`, label: "L" })) }, (m: { pick?: unknown[] }) => m.pick?.length, 3],
    ["nine files, one without a path", { files: [{ name: "x" }, ...Array.from({ length: 9 }, (_, i) => ({ path: `/p${i}`, kind: "weird" }))] },
      (m: { files?: { kind: string }[] }) => [m.files?.length, m.files?.[0]?.kind], [8, "other"]],
    ["a gen card without models", { ask: { kind: "gen", prompt: "кот", models: [] } }, (m: { ask?: unknown }) => m.ask, undefined],
    ["a gen card without a prompt", { ask: { kind: "gen", prompt: "", models: [{ id: "a" }] } }, (m: { ask?: unknown }) => m.ask, undefined],
    ["a gen card counting 0", { ask: { kind: "gen", prompt: "кот", models: [{ id: "a" }], count: 0 } }, (m: { ask?: { count?: number } }) => m.ask?.count, 1],
    ["a gen card counting 12", { ask: { kind: "gen", prompt: "кот", models: [{ id: "a" }], count: 12 } }, (m: { ask?: { count?: number } }) => m.ask?.count, 8],
    ["a code card without code", { ask: { kind: "code", code: "" } }, (m: { ask?: unknown }) => m.ask, undefined],
    ["a spend without figures", { kind: "spend", spend: { kopecks: "12" } }, (m: { spend?: unknown }) => m.spend,
      { free: false, kopecks: 0, tokens: null, tokensIn: 0, tokensOut: 0 }],
  ])("reads %s", (_name, fields, pick, expected) => {
    const s = readAssistant({ chats: [chat("c", [{ id: "m", role: "user", text: "t", ...fields }])] });
    expect(pick(s.chats[0]!.msgs[0] as never)).toEqual(expected);
  });

  it("drops a note that holds nothing but one PDF, and keeps other notes", () => {
    const pdf = { path: "/a.pdf", kind: "pdf" };
    const s = readAssistant({
      chats: [chat("c", [msg("gone", "note", "", { files: [pdf] }), msg("tool", "note", "", { tool: "read", files: [pdf] }), msg("two", "note", "", { files: [pdf, pdf] })])],
    });
    expect(s.chats[0]!.msgs.map((m) => m.id)).toEqual(["tool", "two"]);
  });

  it("gives a duplicated id a fresh one, so that nothing by id reaches two records", () => {
    const s = readAssistant({
      chats: [chat("c", [msg("m", "user"), msg("m", "assistant")]), chat("c"), chat("")],
      folders: [{ id: "f" }, { id: "f" }],
    });
    const ids = s.chats.map((c) => c.id);
    expect(ids[0]).toBe("c");
    expect(new Set(ids).size).toBe(3);
    expect(new Set(s.chats[0]!.msgs.map((m) => m.id)).size).toBe(2);
    expect(new Set(s.folders.map((f) => f.id)).size).toBe(2);
    expect(s.folders[0]!.name).toBe("Папка");
  });

  it("keeps a chat whose folder is gone, and counts it loose", () => {
    const s = readAssistant({ chats: [chat("a", [], { folderId: "nowhere", editedAt: 5 }), chat("b", [], { folderId: "f", editedAt: 9 })], folders: [{ id: "f", name: "Работа" }] });
    expect(s.chats[0]!.folderId).toBe("nowhere");
    const g = grouped(s);
    expect(g.loose.map((c) => c.id)).toEqual(["a"]);
    expect(g.folders.map((f) => [f.folder.name, f.chats.map((c) => c.id)])).toEqual([["Работа", ["b"]]]);
  });

  it("maps old model ids and takes the bridge port only within range", () => {
    const s = readAssistant({ model: "gpt-nano", chats: [chat("c", [], { model: "glm-flashx" })], bridge: { port: 70000, on: "yes" }, mcp: { url: "", on: true } });
    expect([s.model, s.chats[0]!.model, s.bridge, s.mcp]).toEqual(["gpt-mirel", "glm-flash", { port: 9877, on: false }, { url: "http://127.0.0.1:9876", on: true }]);
  });

  it("rebuilds a missing cost ledger from the chat's spend notes", () => {
    const spends = [
      { free: true, kopecks: 0, tokens: null },
      { free: false, kopecks: 40, tokens: 2.5 },
      { free: false, kopecks: 30, tokens: 0 }, // tokens named as 0 for a charge: a gap
      { free: false, kopecks: 10, tokens: null },
      { free: false, kopecks: 0, tokens: null }, // nothing charged, nothing counted
    ];
    const s = readAssistant({
      chats: [
        chat("paid", [msg("a", "assistant"), ...spends.map((spend, i) => msg(`s${i}`, "note", "", { kind: "spend", spend }))]),
        chat("old", [msg("a", "assistant")]),
        chat("kept", [msg("a", "assistant")], { cost: { msgs: 1, gen: 2, stt: 0.1234567, talk: -5, free: 1, gaps: 0 } }),
      ],
    });
    expect(s.chats[0]!.cost).toEqual({ msgs: 2.5, gen: 0, stt: 0, talk: 0, free: 1, gaps: 2, unknown: false });
    expect(s.chats[1]!.cost.unknown).toBe(true);
    expect(ledgerTotal(s.chats[2]!.cost)).toBe(3.123457);
  });

  it("reads a stored section it wrote itself without reading it again", () => {
    const doc = { ...defaultDocument(), assistant: { chats: [chat("c")] } } as KestrixDocument;
    const first = sectionOf(doc);
    expect(sectionOf(doc)).toBe(first);
    expect(sectionOf({ ...doc, assistant: first as never })).toBe(first);
  });
});

describe("chat operations", () => {
  const base = () => readAssistant({ chats: [chat("c", [msg("u1", "user", "первый"), msg("a1", "assistant"), msg("n1", "note"), msg("u2", "user"), msg("a2", "assistant")])] });

  it("opens a new chat with the two notes on cost, on the section's model or the default", () => {
    const plain = newChat(readAssistant({}), 100);
    const opened = findChat(plain, plain.openId)!;
    expect([opened.model, opened.at, opened.editedAt, opened.msgs.map((m) => [m.role, m.kind ?? ""])]).toEqual([
      "gpt-mirel",
      100,
      100,
      [["note", ""], ["note", "charge"]],
    ]);
    expect(opened.msgs[0]!.text).toMatch(/^Чем длиннее сообщение/);
    const sonnet = newChat(readAssistant({ model: "claude-sonnet" }), 1);
    expect(findChat(sonnet, sonnet.openId)!.model).toBe("claude-sonnet");
    const full = readAssistant({ chats: Array.from({ length: 80 }, (_, i) => chat(`c${i}`)) });
    expect(newChat(full, 1).chats.map((c) => c.id).slice(0, 1)).toEqual(["c1"]);
  });

  it("appends within 400 messages and moves the chat's edit time", () => {
    const s = readAssistant({ chats: [chat("c", Array.from({ length: 400 }, (_, i) => msg(`m${i}`, "user")))] });
    const next = appendMessage(s, "c", { id: "m5", role: "assistant", text: longText(20_001) }, 500);
    const c = next.chats[0]!;
    expect([c.msgs.length, c.msgs[0]!.id, c.editedAt, c.msgs.at(-1)!.at, c.msgs.at(-1)!.text.length]).toEqual([400, "m1", 500, 500, 20_000]);
    expect(c.msgs.at(-1)!.id).not.toBe("m5"); // "m5" is taken in this chat
    expect(appendMessage(s, "nope", { role: "user", text: "x" }, 1)).toBe(s);
  });

  it("patches without reordering when given the chat's own edit time", () => {
    const s = base();
    const c = s.chats[0]!;
    expect(patchChat(s, "c", { title: "Тема", ctxUsed: { tokens: 12.4, n: 3, at: 2 } }, c.editedAt).chats[0]).toMatchObject({ title: "Тема", editedAt: 10, ctxUsed: { tokens: 12 } });
    expect(patchChat(s, "c", { model: "gpt-mini" }, 99).chats[0]).toMatchObject({ model: "gpt-mirel-pro", editedAt: 99 });
    expect(updateMessage(s, "c", "a1", { text: "исправлено", role: "bogus" as never }, 50).chats[0]!.msgs[1]).toMatchObject({ id: "a1", text: "исправлено", role: "assistant" });
    expect(updateMessage(s, "c", "zz", { text: "x" }, 50)).toBe(s);
  });

  it("deletes a user message with its replies and restores them at their old places", () => {
    const s = patchChat(base(), "c", { ctxUsed: { tokens: 50, n: 4, at: 1 } });
    const c = s.chats[0]!;
    const ids = ["u1", ...repliesOf(c, "u1")];
    expect(ids).toEqual(["u1", "a1", "n1"]);
    expect(repliesOf(c, "a1")).toEqual([]);
    const record = messagesRecord(s, "c", ids)!;
    const cut = deleteMessages(s, "c", ids);
    expect(cut.chats[0]!.msgs.map((m) => m.id)).toEqual(["u2", "a2"]);
    expect(cut.chats[0]!.ctxUsed).toBeUndefined();
    expect(cut.chats[0]!.editedAt).toBe(c.editedAt);
    const later = appendMessage(cut, "c", { id: "u3", role: "user", text: "потом" }, 20);
    expect(restore(later, record).chats[0]!.msgs.map((m) => m.id)).toEqual(["u1", "a1", "n1", "u2", "a2", "u3"]);
    expect(deleteMessages(s, "c", ["absent"])).toBe(s);
  });

  it.each([
    ["the first user message", "t0", false],
    ["a message inside the folded part", "t5", false],
    ["the first message after the folded part", "t6", true],
    ["a note inside the folded part", "note", true],
  ])("deleting %s in a chat folded at 6 keeps the fold: %s", (_name, id, kept) => {
    const msgs = [...Array.from({ length: 8 }, (_, i) => msg(`t${i}`, i % 2 ? "assistant" : "user")), msg("note", "note")];
    msgs.splice(2, 0, msgs.pop()!);
    const s = readAssistant({ chats: [chat("c", msgs, { fold: { upto: 6, text: "свёрнуто", at: 1 } })] });
    const record = messagesRecord(s, "c", [id])!;
    const cut = deleteMessages(s, "c", [id]);
    expect(cut.chats[0]!.fold !== undefined).toBe(kept);
    expect(restore(cut, record).chats[0]!.fold).toEqual({ upto: 6, text: "свёрнуто", at: 1 });
  });

  it("restores deleted chats at their old places, with the open one and, after deleting all, the folders", () => {
    const s = readAssistant({ chats: [chat("a"), chat("b"), chat("c"), chat("d")], folders: [{ id: "f" }], openId: "b" });
    const some = chatsRecord(s, ["b", "d"])!;
    const cut = deleteChat(deleteChat(s, "b"), "d");
    expect(cut.openId).toBeNull();
    const back = restore(newChat(cut, 5), some);
    expect(back.chats.map((c) => c.id).filter((id) => id.length === 1)).toEqual(["a", "b", "c", "d"]);
    expect(back.openId).toBe("b");
    const all = chatsRecord(s, null)!;
    const empty = readAssistant({ ...s, chats: [], folders: [], openId: null });
    expect(restore(empty, all)).toMatchObject({ openId: "b", folders: [{ id: "f" }] });
    expect(chatsRecord(s, ["zz"])).toBeNull();
    let list = pushRecord([], some);
    for (let i = 0; i < 40; i += 1) list = pushRecord(list, all);
    expect([list.length, list[0]]).toEqual([30, all]);
  });

  it("adds spends to a bucket without reordering the chats", () => {
    const s = base();
    const next = addCostEntry(addCostEntry(s, "c", "gen", { free: false, kopecks: 30, tokens: 1.5, tokensIn: 0, tokensOut: 0 }), "c", "stt", { free: true, kopecks: 0, tokens: null, tokensIn: 0, tokensOut: 0 });
    expect(next.chats[0]!.cost).toMatchObject({ gen: 1.5, stt: 0, free: 1 });
    expect(next.chats[0]!.editedAt).toBe(10);
  });

  it("writes through the store's current document, so a late change keeps what came meanwhile", () => {
    store.getState().persist({ ...defaultDocument(), assistant: { chats: [chat("c")] } } as KestrixDocument);
    const late = sectionOf(store.getState().data); // a turn read the section earlier
    updateAssistant((s) => appendMessage(s, "c", { role: "user", text: "пришло раньше" }, 2));
    updateAssistant((s) => appendMessage(s, "c", { role: "assistant", text: "ответ" }, 3));
    const c = sectionOf(store.getState().data).chats[0]!;
    expect(c.msgs.map((m) => m.text)).toEqual(["пришло раньше", "ответ"]);
    expect(late.chats[0]!.msgs).toEqual([]);
    const before = store.getState().data;
    updateAssistant((s) => s);
    expect(store.getState().data).toBe(before);
  });
});

describe("folders", () => {
  it("names new folders by their number and moves only into existing ones", () => {
    let s = readAssistant({ chats: [chat("a"), chat("b")] });
    s = newFolder(s, "  ", ["a"]);
    s = newFolder(s, "Клиенты", []);
    expect(s.folders.map((f) => f.name)).toEqual(["Папка 1", "Клиенты"]);
    expect(s.chats[0]!.folderId).toBe(s.folders[0]!.id);
    expect(moveToFolder(s, ["b"], "ghost")).toBe(s);
    s = renameFolder(renameFolder(s, s.folders[0]!.id, ""), s.folders[0]!.id, "Свои");
    s = toggleFolder(s, s.folders[0]!.id);
    expect(s.folders[0]).toMatchObject({ name: "Свои", open: false });
    s = ungroup(s, s.folders[0]!.id);
    expect([s.folders.length, s.chats[0]!.folderId]).toEqual([1, null]);
  });
});

describe("titles, search and memory", () => {
  it("titles a chat by its first user message", () => {
    const words = "слово ".repeat(12);
    expect(chatTitle(readAssistant({ chats: [chat("c", [msg("u", "user", `  ${words}\n\n конец`)])] }).chats[0]!)).toBe(`${"слово ".repeat(7)}слово…`);
    expect(chatTitle(readAssistant({ chats: [chat("c", [msg("u", "user", "коротко")])] }).chats[0]!)).toBe("коротко");
    expect(chatTitle(readAssistant({ chats: [chat("c", [msg("a", "assistant")])] }).chats[0]!)).toBe("Без названия");
  });

  it("finds chats by every word, with ё read as е", () => {
    const s = readAssistant({
      chats: [
        chat("tree", [msg("u", "user", "Нужна елка к празднику, где купить?")], { editedAt: 1 }),
        chat("note", [msg("n", "note", "ёлка в заметке не считается")], { editedAt: 2 }),
        chat("digest", [], { editedAt: 3, digest: { text: "Обсудили ЁЛКУ и подарки", n: 1 } }),
        chat("other", [msg("u", "user", "ёлка")], { editedAt: 4 }),
      ],
    });
    expect(searchChats(s, "ёлка").map((c) => c.id)).toEqual(["other", "tree"]);
    expect(searchChats(s, "ёлку, подарки!").map((c) => c.id)).toEqual(["digest"]);
    expect(searchChats(s, "ёлка", { exceptId: "other", limit: 1 }).map((c) => c.id)).toEqual(["tree"]);
    expect(searchChats(s, "к на в")).toEqual([]);
  });

  it("merges facts by their first three words", () => {
    const old = [{ id: "f1", text: "работает над роликом про кофе", at: 1, from: "c1" }, { id: "f2", text: "Любит тёмную тему", at: 1, from: "" }];
    const merged = mergeMemory(old, ["  Работает над роликом для клиента ", "ок", "Любит тёмную тему", "Пишет сценарии по утрам"], 9);
    expect(merged.map((f) => [f.id.length > 0, f.text, f.at])).toEqual([
      [true, "Работает над роликом для клиента", 9],
      [true, "Любит тёмную тему", 1],
      [true, "Пишет сценарии по утрам", 9],
    ]);
    expect(merged[0]!.id).toBe("f1");
    expect(mergeMemory(old, ["работает над роликом про кофе", "ок"], 9)).toBe(old);
    expect(memoryText(readAssistant({ memory: merged }))).toBe(
      "Что известно из прошлых разговоров с этим человеком:\n- Работает над роликом для клиента\n- Любит тёмную тему\n- Пишет сценарии по утрам",
    );
    expect(memoryText(readAssistant({}))).toBe("");
  });

  it("asks for a digest from three messages, again after eight more", () => {
    const talk = (n: number, digest?: object) => readAssistant({ chats: [chat("c", Array.from({ length: n }, (_, i) => msg(`m${i}`, i % 2 ? "assistant" : "user")), digest ? { digest } : {})] }).chats[0]!;
    expect([needsDigest(talk(2)), needsDigest(talk(3)), needsDigest(talk(10, { text: "т", n: 3 })), needsDigest(talk(11, { text: "т", n: 3 }))]).toEqual([false, true, false, true]);
    expect(chatSummary(talk(4))).toMatchObject({ when: "1970-01-01", messages: 4, digest: "(тезисы ещё не снимались — разговор короткий)" });
  });
});

describe("the answer models", () => {
  it("picks among the available models, falling back to the default", () => {
    expect(availableModels([]).every((m) => m.kind === "server")).toBe(true);
    expect(availableModels(["qwen35-9b"]).map((m) => m.id)).toContain("qwen35-9b");
    expect(pickModel("qwen35-9b", [])!.id).toBe("gpt-mirel");
    expect(pickModel("qwen35-9b", ["qwen35-9b"])!.id).toBe("qwen35-9b");
    expect(pickModel("gpt-mini", [])!.id).toBe("gpt-mirel-pro");
    expect(chatModelId(readAssistant({ model: "claude-opus", openId: "c", chats: [chat("c", [], { model: "glm-flash" })] }))).toBe("glm-flash");
    expect(chatModelId(readAssistant({ model: "claude-opus" }))).toBe("claude-opus");
  });

  it.each([
    [0, "qwen35-9b", [true, true]],
    [6000, "qwen35-9b", [false, false]],
    [8192, "qwen35-9b", [true, false]],
    [20480, "qwen36-27b", [true, true]],
  ])("with %i MB of video memory recommends %s; the two fit: %j", (vram, pick, fits) => {
    expect(recommendedLocal(vram)).toBe(pick);
    expect([fitsVram(modelById("qwen35-9b")!, vram), fitsVram(modelById("qwen36-27b")!, vram)]).toEqual(fits);
    expect(fitsVram(modelById("claude-opus")!, vram)).toBe(true);
  });

  it("knows what each model sees and can do", () => {
    const glm = modelById("glm-flash")!;
    expect([hasWeakTools(modelById("gpt-mirel")!), hasWeakTools(glm), isBlind(glm), isBlind(modelById("claude-opus")!)]).toEqual([true, false, true, false]);
    expect(seeingAlternative(glm)!.id).toBe("gemini-flash-lite");
    expect(seeingAlternative(modelById("qwen35-9b")!)!.id).toBe("gpt-mirel");
    expect([contextFallback(modelById("qwen35-9b")!, 8192), contextFallback(modelById("qwen35-9b")!, null), contextFallback(glm, 8192)]).toEqual([8192, 0, 15_000]);
    expect(sizeLabel(modelById("qwen35-9b")!)).toBe("5.3 ГБ");
    expect(listedModels(availableModels(["qwen35-9b", "qwen36-27b"])).map((m) => m.id)).toEqual([
      "qwen35-9b", "gpt-mirel", "gpt-mirel-pro", "gpt-tavon", "claude-sonnet", "claude-opus", "glm-flash", "gemini-flash-lite", "qwen36-27b",
    ]);
  });
});

describe("the context estimate", () => {
  it("counts a third of the characters and fixed amounts per attachment", () => {
    const files = [{ id: "1", name: "", path: "/a", kind: "image" as const }, { id: "2", name: "", path: "/b", kind: "pdf" as const }, { id: "3", name: "", path: "/c", kind: "image" as const, bridgeShot: true as const }];
    expect(historyTokens([{ text: "abcd" }, { text: "", files }, { text: "abc" }])).toBe(2 + 1200 + 600 + 1700 + 1);
  });
});
