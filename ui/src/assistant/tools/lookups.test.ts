import { beforeEach, describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import { appStore } from "../../core/store";
import { placeText, searchSettings } from "../../settings";
import { kbByArea, kbSearch, type KbTopic } from "../../support";
import { runTool, type ToolDef } from "../tools";
import { readAssistant } from "../chats";
import { chatTools } from "./chatTools";
import { interfaceTools, setLookups } from "./interfaceTools";
import { beginToolTurn } from "./turnState";

const feature = (x: KbTopic) => ({ area: x.area, title: x.title, what: x.what });
setLookups({
  settings: (q) => searchSettings(q).map((h) => ({ label: h.label, where: placeText(h.entry.cat, h.entry.tab, h.entry.sub) })),
  features: (q) => kbSearch(q).map(feature),
  featuresOf: (area) => kbByArea(area as KbTopic["area"]).map(feature),
});
const tools = [...interfaceTools(), ...chatTools()] as ToolDef[];
const call = (name: string, args: Record<string, unknown>) => runTool(tools, name, args, "нет");

describe("find_feature and find_setting", () => {
  it("finds the keyer for «зелёнка» through the word stem", async () => {
    const out = await call("find_feature", { query: "Зелёнка" });
    expect(out.ok).toBe(true);
    expect((out.found as { feature: string }[]).length).toBeGreaterThan(0);
    expect((out.found as { feature: string; where: string }[])[0]!.feature).toMatch(/ромакей|кеинг|кей/i);
  });

  it.each([
    [{ query: "" }, { ok: false, error: "нечего искать: запрос пустой" }],
    [{ area: "tree" }, { ok: false, error: "область «tree» не знаю: бывают manage, notes, canvas, edit, tree, review" }],
    [{ query: "щщщщщ" }, { ok: true, found: [], note: expect.stringMatching(/^про «щщщщщ» в списке умений ничего нет/) }],
  ])("with %j answers %j", async (args, out) => {
    expect(await call("find_feature", args)).toEqual(out);
  });

  it("lists one area's abilities without a query, at most five found otherwise", async () => {
    const area = await call("find_feature", { area: "edit" });
    expect((area.found as unknown[]).length).toBe(kbByArea("edit").length);
    const many = await call("find_feature", { query: "ка" });
    expect((many.found as unknown[]).length).toBeLessThanOrEqual(5);
  });

  it("gives the settings path and the way there", async () => {
    const out = await call("find_setting", { query: "ffmpeg" });
    expect(out).toMatchObject({ ok: true, how: expect.stringMatching(/^Настройки открываются шестерёнкой/) });
    expect((out.found as { where: string }[])[0]!.where).not.toBe("");
    expect((await call("find_setting", { query: "щщщщщ" })).note).toMatch(/^настройки по слову «щщщщщ» нет\. .*шестерёнкой в его верхней строке\.$/);
  });
});

describe("past chats", () => {
  beforeEach(() => {
    const msgs = Array.from({ length: 50 }, (_, i) => ({ id: `m${i}`, role: i % 2 ? "assistant" : "user", text: `${i} ${"ё".repeat(1500)}`, at: i }));
    const assistant = readAssistant({
      chats: [
        { id: "old", title: "Логотип Альфы", at: 1, editedAt: 5, msgs },
        { id: "now", title: "Логотип сейчас", at: 2, editedAt: 9, msgs: [] },
      ],
      openId: "now",
    });
    appStore.setState({ data: { ...defaultDocument(), assistant } as never });
    beginToolTurn({ chatId: "now" });
  });

  it("searches all but the open chat", async () => {
    expect((await call("search_chats", { query: "логотип" })).found).toEqual([expect.objectContaining({ id: "old" })]);
    expect(await call("search_chats", { query: "кино" })).toEqual({ ok: true, found: [], note: "в прошлых разговорах про «кино» ничего нет" });
  });

  it.each([
    [undefined, 12],
    [0, 1],
    [3.7, 3],
    [100, 40],
  ])("reads %j messages as %i, each cut to 1200 characters", async (messages, n) => {
    const out = await call("read_chat", { id: "old", ...(messages === undefined ? {} : { messages }) });
    const list = out.messages as { who: string; text: string }[];
    expect(list).toHaveLength(n);
    expect(list.at(-1)).toMatchObject({ who: "ты" });
    expect(list.at(-1)!.text).toHaveLength(1200);
  });

  it("names an unknown chat", async () => {
    expect(await call("read_chat", { id: "x" })).toEqual({ ok: false, error: "разговора «x» нет — возьми идентификатор из search_chats" });
  });
});
