import { describe, expect, it } from "vitest";
import { loadLanguage, withLanguage } from "../core/texts";
import { appendToLastUser, applyFold, budget, digestPrompt, factsPrompt, foldFor, systemText, turnBlock, type PromptMessage } from "./prompt";

// The texts the model reads are kept as golden files: a change to them is a
// change of what every user's assistant is told, and shows up in review.
describe("the system text", () => {
  it.each([
    ["without tools", { hasTools: false }, "system-plain.txt"],
    ["with tools in the snarky tone", { hasTools: true, tone: "snarky" }, "system-tools-snarky.txt"],
  ])("%s", async (_name, args, file) => {
    await expect(systemText(args)).toMatchFileSnapshot(`golden/${file}`);
  });

  it("in English is built of the English texts", async () => {
    await loadLanguage("en");
    await expect(withLanguage("en", () => systemText({ hasTools: true }))).toMatchFileSnapshot("golden/system-tools-en.txt");
  });
});

describe("the facts of a turn", () => {
  it.each([
    ["with only the date", { date: "2025-03-04" }, "turn-date.txt"],
    [
      "in the notes with a memory",
      { date: "2025-03-04", ctx: { area: "notes", noteTitle: "Сценарий ролика" }, memory: "Что известно из прошлых разговоров с этим человеком:\n- любит короткие ответы" },
      "turn-notes.txt",
    ],
    [
      "in the editor with dormant tools and the tool map",
      {
        date: "2025-03-04",
        ctx: { area: "edit", clipName: "intro.mov", canvasName: "Раскадровка" },
        dormant: [{ what: "управлять Blender", need: "включить мост в настройках" }],
        tools: [{ name: "list_tasks", group: "Задачи" }, { name: "find_setting" }, { name: "update_task", group: "Задачи" }],
      },
      "turn-editor.txt",
    ],
  ])("%s", async (_name, args, file) => {
    await expect(turnBlock(args)).toMatchFileSnapshot(`golden/${file}`);
  });

  it("is empty with nothing to say, and goes after the last user message", () => {
    expect(turnBlock({ date: "" })).toBe("");
    const history = [
      { role: "user", text: "раз" },
      { role: "assistant", text: "два" },
      { role: "user", text: "три" },
      { role: "assistant", text: "четыре" },
    ] as const;
    const sent = appendToLastUser(history, "БЛОК");
    expect(sent.map((m) => m.text)).toEqual(["раз", "два", "три\n\nБЛОК", "четыре"]);
    expect(history[2].text).toBe("три");
    expect(appendToLastUser(history, "")).toEqual(history);
  });

  it("names the 3D area, which has no label of its own", () => {
    expect(turnBlock({ date: "", ctx: { area: "three" } })).toContain("- Открыта рабочая область «3D».");
  });
});

const talk = (n: number, text = (i: number) => `реплика номер ${i}`): PromptMessage[] =>
  Array.from({ length: n }, (_, i) => ({ role: i % 2 ? "assistant" : "user", text: text(i) }));

describe("folding a long chat", () => {
  it("folds 10 messages at 4 and sends the summary before the last 6", () => {
    const history = talk(10);
    history[1]!.files = [{ id: "p", name: "p.png", path: "/p.png", kind: "image" }];
    history[2]!.text = "  да  ";
    const fold = foldFor(history)!;
    expect(fold.upto).toBe(4);
    expect(fold.text).toBe(
      [
        "СВЁРНУТОЕ НАЧАЛО РАЗГОВОРА (4 реплик). Дальше переписка идёт дословно.",
        "человек: реплика номер 0\nты: реплика номер 1\nты: реплика номер 3",
        "В свёрнутой части было изображений: 1. Их самих здесь нет — если понадобятся, попроси приложить заново.",
      ].join("\n\n"),
    );
    const sent = applyFold(history, fold);
    expect(sent.map((m) => m.text)).toEqual([fold.text, ...history.slice(4).map((m) => m.text)]);
    expect(sent[0]!.role).toBe("user");
  });

  it.each([
    [7, null],
    [8, 2],
    [12, 6],
  ])("a history of %i messages folds at %j", (n, upto) => {
    expect(foldFor(talk(n))?.upto ?? null).toBe(upto);
  });

  it("keeps at least two messages, takes the digest over the lines and cuts them at 200 characters", () => {
    expect(foldFor(talk(5), { keep: 0 })!.upto).toBe(3);
    expect(foldFor(talk(8), { digest: " тезисы " })!.text).toBe("СВЁРНУТОЕ НАЧАЛО РАЗГОВОРА (2 реплик). Дальше переписка идёт дословно.\n\nтезисы");
    const long = foldFor(talk(8, () => `${"а ".repeat(150)}\n\nконец`))!.text.split("\n")[2]!;
    expect(long).toBe(`человек: ${"а ".repeat(100).trim()}`);
  });

  it.each([
    [{ upto: 4, text: "" }, 10],
    [{ upto: 0, text: "с" }, 10],
    [{ upto: 10, text: "с" }, 10],
    [{ upto: 9, text: "с" }, 2],
  ])("applies %j to 10 messages as %i", (fold, length) => {
    expect(applyFold(talk(10), fold)).toHaveLength(length);
  });
});

describe("the context meter", () => {
  const history = talk(10, () => "ж".repeat(2400)); // 800 tokens each

  it.each([
    ["past the fold threshold", 15_000, false, 8000, "calm", 7500, true],
    ["with prompt caching", 15_000, true, 8000, "calm", 11_250, false],
    ["warm", 11_000, false, 8000, "warn", 5500, true],
    ["hot", 8800, false, 8000, "hot", 4400, true],
    ["without a limit", 0, false, 8000, "calm", null, false],
  ])("%s", (_name, limit, promptCache, tokens, level, foldAt, hint) => {
    const b = budget({ msgs: history, model: { contextLimit: limit, promptCache }, fallback: 0, system: "" });
    expect([b.tokens, b.level, b.foldAt, b.hint, b.approx]).toEqual([tokens, level, foldAt, hint, true]);
  });

  it("takes the catalogue's limit when the service names none, and reads the levels at 0.7 and 0.9", () => {
    const at = (n: number) => budget({ msgs: talk(1, () => "ж".repeat(n * 3)), model: null, fallback: 1000, system: "" });
    expect([at(699).level, at(700).level, at(900).level, at(901).level]).toEqual(["calm", "warn", "warn", "hot"]);
    expect([at(399).hint, at(400).hint]).toEqual([false, true]);
    expect(at(500).foldAt).toBe(500);
  });

  it("counts the folded history, the system text and, when larger, the reported size plus what came after", () => {
    const fold = { upto: 8, text: "ж".repeat(30), at: 5 };
    expect(budget({ msgs: history, fold, fallback: 15_000, system: "ж".repeat(300) }).tokens).toBe(10 + 1600 + 100);
    const used = { tokens: 9000, n: 10, at: 10 };
    const twelve = [...history, ...talk(2, () => "ж".repeat(30))];
    expect(budget({ msgs: twelve, fallback: 15_000, system: "", used })).toMatchObject({ tokens: 9020, approx: true });
    expect(budget({ msgs: history, fallback: 15_000, system: "", used })).toMatchObject({ tokens: 9000, approx: false });
    // The estimate wins when it is larger, a fold newer than the report voids it, and so does a report of more messages than there are.
    expect(budget({ msgs: history, fallback: 15_000, system: "", used: { ...used, tokens: 10 } })).toMatchObject({ tokens: 8000, approx: true });
    expect(budget({ msgs: history, fold: { ...fold, at: 11 }, fallback: 15_000, system: "", used }).tokens).toBe(1610);
    expect(budget({ msgs: talk(3), fallback: 15_000, system: "", used }).approx).toBe(true);
  });
});

describe("the follow-up instructions", () => {
  it("put the rules line after the opening lines", () => {
    expect(factsPrompt().split("\n").slice(0, 3)).toEqual([
      "Выбери из этого разговора факты о человеке и его работе, которые пригодятся в БУДУЩИХ разговорах:",
      "предпочтения, устойчивые обстоятельства, названия его проектов и инструментов, договорённости.",
      "Правила:",
    ]);
    expect(factsPrompt().split("\n")).toHaveLength(8);
    expect(digestPrompt().split("\n")).toHaveLength(10);
    expect(digestPrompt().split("\n")[4]).toBe("  по ним этот разговор потом будут искать, и без них он не найдётся;");
  });
});
