import { describe, expect, it } from "vitest";
import { digitsForWords, parseTaskPhrase, type ParsedTask } from "./phrase";
import { quickAddMode } from "./QuickAdd";

// Wednesday 12 March 2025, mid-morning.
const NOW = new Date(2025, 2, 12, 10, 30);
const FRIDAY = new Date(2025, 2, 14, 9, 0);
const PROJECTS = [
  { id: "yt", name: "youtube" },
  { id: "yt-shorts", name: "youtube shorts" },
  { id: "site", name: "Сайт" },
];
const hm = (h: number, m = 0): number => h * 60 + m;

type Case = [line: string, expected: Partial<ParsedTask>, now?: Date];

describe("parseTaskPhrase", () => {
  const cases: Case[] = [
    ["монтаж эссе 3ч youtube завтра в 13:00 !", { title: "монтаж эссе", projectId: "yt", date: "2025-03-13", startMin: hm(13), endMin: hm(16), estimate: 3, important: true, urgent: false }],
    ["созвон с 10 до 11:30", { title: "созвон", startMin: hm(10), endMin: hm(11, 30), estimate: 1.5, date: "2025-03-12" }],
    ["созвон from 9am to 1pm", { title: "созвон", startMin: hm(9), endMin: hm(13), estimate: 4 }],
    ["звонок с 7 до 9 вечера", { startMin: hm(19), endMin: hm(21), estimate: 2 }],
    ["созвон с 11 до 10", { startMin: hm(11), endMin: hm(12) }],
    ["отчёт до 18", { title: "отчёт", startMin: hm(17), endMin: hm(18), estimate: 1, date: "2025-03-12" }],
    ["отчёт до 18 30 минут", { title: "отчёт", startMin: hm(17, 30), endMin: hm(18), estimate: 0.5 }],
    ["отчёт до 12 ночи", { startMin: hm(22, 50), endMin: 1430 }],
    ["бар в 9 вечера", { title: "бар", startMin: hm(21), endMin: hm(22) }],
    ["бар в 11 ночи", { startMin: hm(23), endMin: 1430 }],
    ["начнём в 9 утра ремонт", { title: "ремонт", startMin: hm(9), endMin: hm(10) }],
    ["в 25:00 что-то", { startMin: null, title: "25:00 что-то" }],
    ["ревью в пятницу", { title: "ревью", date: "2025-03-14" }],
    ["ревью в пятницу", { title: "ревью", date: "2025-03-21" }, FRIDAY],
    ["ревью в пт", { title: "ревью", date: "2025-03-14" }],
    ["sync next monday", { title: "sync", date: "2025-03-17" }],
    ["средний план", { title: "средний план", date: null }],
    ["сдать макет дедлайн 30.07", { title: "сдать макет", deadline: "2025-07-30", date: null }],
    ["сдать макет дедлайн 30 июля", { title: "сдать макет", deadline: "2025-07-30" }],
    ["отчёт дедлайн до 1 марта", { title: "отчёт", deadline: "2026-03-01" }],
    ["позвонить двадцать пятого мая", { title: "позвонить", date: "2025-05-25" }],
    ["позвонить 5 января", { date: "2026-01-05" }],
    ["call may 3rd", { title: "call", date: "2025-05-03" }],
    ["оплата 20.03", { title: "оплата", date: "2025-03-20" }],
    ["оплата 31.02", { date: null }],
    ["читать 1.5ч", { title: "читать", estimate: 1.5, date: null }],
    ["читать 2,5 часа", { estimate: 2.5 }],
    ["читать 45 мин", { estimate: 0.75 }],
    ["читать полчаса", { estimate: 0.5, title: "читать" }],
    ["читать полтора часа", { estimate: 1.5, title: "читать" }],
    ["поспать 30ч", { estimate: 1, title: "поспать 30ч" }],
    ["дела послезавтра", { date: "2025-03-14" }],
    ["дела завтро", { date: "2025-03-13", title: "дела" }],
    ["завтрак с клиентом", { date: null, title: "завтрак с клиентом" }],
    ["отпуск через 2 недели", { date: "2025-03-26", title: "отпуск" }],
    ["отпуск через три дня", { date: "2025-03-15" }],
    ["отпуск через 1 месяц", { date: "2025-04-11" }],
    ["план на следующей неделе", { title: "план", date: "2025-03-17" }],
    ["счета в конце месяца", { title: "счета", date: "2025-03-31" }],
    ["зарядка каждый день утром", { title: "зарядка", repeat: { freq: "daily", days: [], until: null }, date: "2025-03-12", startMin: hm(9), endMin: hm(10) }],
    ["зарядка daily", { repeat: { freq: "daily", days: [], until: null } }],
    ["!!", { title: "Новая задача", important: true, urgent: true }],
    ["починить прод asap", { title: "починить прод", important: true, urgent: true }],
    ["сверхсрочно починить", { title: "сверх починить", urgent: true, important: false }],
    ["очень важная встреча", { title: "очень встреча", important: true }],
    ["ролик youtube shorts", { projectId: "yt-shorts", title: "ролик" }],
    ["ролик youtuber", { projectId: null, title: "ролик youtuber" }],
    ["правки сайт", { projectId: "site", title: "правки" }],
    ["для сайта баннер", { title: "сайта баннер", projectId: null }],
    ["на почту ответить -", { title: "почту ответить" }],
    ["созвон  в 10:15, 2ч", { title: "созвон", startMin: hm(10, 15), endMin: hm(12, 15), estimate: 2 }],
    ["поздно в 23 5ч", { startMin: hm(23), endMin: 1430 }],
    ["сдать 15.08 ролик", { title: "ролик", deadline: "2025-08-15", date: null }],
    ["двадцать пятого июля рендер", { title: "рендер", date: "2025-07-25" }],
    // A day word inside a longer word is not a day: breakfast stays breakfast.
    ["на завтрак", { title: "завтрак", date: null }],
    ["каждый день зарядка", { title: "зарядка", repeat: { freq: "daily", days: [], until: null }, date: "2025-03-12" }],
  ];

  it.each(cases)("%s", (line, expected, now = NOW) => {
    expect(parseTaskPhrase(line, PROJECTS, now)).toMatchObject(expected);
  });

  it("answers nothing for an empty line", () => {
    expect(parseTaskPhrase("   ", PROJECTS, NOW)).toBeNull();
  });

  it("leaves out the deadline and the repetition when absent", () => {
    const task = parseTaskPhrase("просто задача", [], NOW);
    expect(task).toEqual({
      title: "просто задача",
      projectId: null,
      date: null,
      estimate: 1,
      important: false,
      urgent: false,
      startMin: null,
      endMin: null,
    });
  });
});

describe("digitsForWords", () => {
  it.each([
    ["двадцать пятого мая", "25-го мая"],
    ["тридцать первого", "31-го"],
    ["третьего числа", "3-го числа"],
    ["сорок пять минут", "45 минут"],
    ["двадцать два, потом", "22, потом"],
    ["в два часа дня!", "в 2 часа дня!"],
    ["пятьдесят", "50"],
    ["Один  раз", "1 раз"],
    ["двадцать девятнадцать", "20 19"],
    ["constructor toString", "constructor toString"],
  ])("%s → %s", (input, output) => {
    expect(digitsForWords(input)).toBe(output);
  });
});

describe("quickAddMode", () => {
  it.each([
    ["  /созвон", true, "созвон"],
    ["///созвон с 10", true, "созвон с 10"],
    ["/", true, ""],
    ["проект /x", false, ""],
  ])("%j is task mode %s with the phrase %j", (text, creating, phrase) => {
    expect(quickAddMode(text)).toEqual({ creating, phrase });
  });
});
