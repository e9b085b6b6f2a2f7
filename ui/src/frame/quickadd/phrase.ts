// Turns an everyday line ("монтаж эссе 3ч youtube завтра в 13:00 !") into the
// fields of a new task. Each recognised phrase is cut out of the line, so the
// later steps and the title never see it. Pure: "now" is passed in.
import { t } from "../../core/texts";

export interface PhraseProject {
  id: string;
  name: string;
}

export interface TaskRepeat {
  freq: "daily";
  days: number[];
  until: null;
}

export interface ParsedTask {
  title: string;
  projectId: string | null;
  date: string | null;
  estimate: number;
  important: boolean;
  urgent: boolean;
  startMin: number | null;
  endMin: number | null;
  deadline?: string;
  repeat?: TaskRepeat;
}

export const LAST_END_MIN = 1430;

// ---- Number words ---------------------------------------------------------

const CARDINALS: Record<string, number> = {};
const ORDINALS: Record<string, number> = {};
function words(table: Record<string, number>, n: number, ...forms: string[]): void {
  for (const f of forms) table[f] = n;
}
words(CARDINALS, 0, "ноль");
words(CARDINALS, 1, "один", "одну", "одного");
words(CARDINALS, 2, "два", "две", "двух");
words(CARDINALS, 3, "три", "трех", "трёх");
words(CARDINALS, 4, "четыре", "четырех", "четырёх");
words(CARDINALS, 5, "пять", "пяти");
words(CARDINALS, 6, "шесть", "шести");
words(CARDINALS, 7, "семь", "семи");
words(CARDINALS, 8, "восемь", "восьми");
words(CARDINALS, 9, "девять", "девяти");
words(CARDINALS, 10, "десять", "десяти");
["одиннадцат", "двенадцат", "тринадцат", "четырнадцат", "пятнадцат", "шестнадцат", "семнадцат", "восемнадцат", "девятнадцат"].forEach(
  (stem, i) => {
    words(CARDINALS, 11 + i, stem + "ь", stem + "и");
    words(ORDINALS, 11 + i, stem + "ого");
  },
);
words(CARDINALS, 20, "двадцать", "двадцати");
words(CARDINALS, 30, "тридцать", "тридцати");
words(CARDINALS, 40, "сорок", "сорока");
words(CARDINALS, 50, "пятьдесят", "пятидесяти");
["первого", "второго", "третьего", "четвертого", "пятого", "шестого", "седьмого", "восьмого", "девятого", "десятого"].forEach(
  (w, i) => words(ORDINALS, i + 1, w),
);
words(ORDINALS, 4, "четвёртого");
words(ORDINALS, 20, "двадцатого");
words(ORDINALS, 30, "тридцатого");

const own = (table: Record<string, number>, key: string): number | undefined =>
  Object.hasOwn(table, key) ? table[key] : undefined;

function splitPunct(word: string): { key: string; tail: string } {
  const m = /[,.!?]+$/.exec(word);
  const tail = m ? m[0] : "";
  return { key: word.slice(0, word.length - tail.length).toLowerCase(), tail };
}

/** Number words become digits ("двадцать пятого" → "25-го", "сорок пять" → "45"). */
export function digitsForWords(text: string): string {
  const list = text.split(/\s+/).filter((w) => w !== "");
  const out: string[] = [];
  for (let i = 0; i < list.length; i++) {
    const word = list[i] as string;
    const { key, tail } = splitPunct(word);
    const next = i + 1 < list.length ? splitPunct(list[i + 1] as string) : null;
    const ordinal = own(ORDINALS, key);
    const cardinal = own(CARDINALS, key);
    const nextOrdinal = next ? own(ORDINALS, next.key) : undefined;
    const nextCardinal = next ? own(CARDINALS, next.key) : undefined;
    if ((key === "двадцать" || key === "тридцать") && next && nextOrdinal !== undefined && nextOrdinal < 10) {
      out.push(`${(cardinal ?? 0) + nextOrdinal}-го${next.tail}`);
      i++;
    } else if (ordinal !== undefined) {
      out.push(`${ordinal}-го${tail}`);
    } else if (cardinal !== undefined) {
      if (cardinal >= 20 && cardinal % 10 === 0 && next && nextCardinal !== undefined && nextCardinal >= 1 && nextCardinal <= 9) {
        out.push(`${cardinal + nextCardinal}${next.tail}`);
        i++;
      } else out.push(`${cardinal}${tail}`);
    } else out.push(word);
  }
  return out.join(" ");
}

// ---- Dates ----------------------------------------------------------------

const pad = (n: number): string => String(n).padStart(2, "0");
const ymd = (d: Date): string => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const dayOnly = (d: Date): Date => new Date(d.getFullYear(), d.getMonth(), d.getDate());
const plusDays = (d: Date, n: number): Date => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);

/** That day this year, or next year when it is already past; null for a day the month lacks. */
function comingDate(today: Date, month: number, day: number): string | null {
  if (month < 0 || month > 11 || day < 1 || day > 31) return null;
  for (const year of [today.getFullYear(), today.getFullYear() + 1]) {
    const d = new Date(year, month, day);
    if (d.getMonth() !== month) return null;
    if (d >= today) return ymd(d);
  }
  return null;
}

const RU_MONTHS = ["янв", "фев", "мар", "апр", "ма", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"];
const EN_MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];
const RU_MONTH = "(?:янв|фев|мар|апр|ма[йя]|июн|июл|авг|сен|окт|ноя|дек)[а-яё]*";
const EN_MONTH = "(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*";
const MONTH = `(?:${RU_MONTH}|${EN_MONTH})`;

function monthOf(word: string): number {
  const w = word.toLowerCase();
  const ru = RU_MONTHS.findIndex((stem) => w.startsWith(stem));
  return ru >= 0 ? ru : EN_MONTHS.findIndex((stem) => w.startsWith(stem));
}

// ---- Times ----------------------------------------------------------------

const L = "a-zа-яё";
const NO_LETTER = `(?![${L}])`;
const HOUR_WORD = "(?:\\s*(?:часов|часа|час))?";
const SUFFIX = `(?:\\s*(am|pm|утра|дня|вечера|ночи)${NO_LETTER})?`;
// A time must not be the day of a date ("до 5 мая", "к 18.07").
const NOT_A_DATE = `(?!\\s*${MONTH}|[./]\\d)`;
const TIME = `(\\d{1,2})(?::(\\d{2}))?${NOT_A_DATE}${HOUR_WORD}${SUFFIX}`;

function hour24(h: number, suffix: string | undefined): number {
  switch (suffix?.toLowerCase()) {
    case "pm":
      return h < 12 ? h + 12 : h;
    case "am":
    case "утра":
      return h === 12 ? 0 : h;
    case "дня":
    case "вечера":
      return h < 12 ? h + 12 : h;
    case "ночи": {
      const v = h === 12 ? 0 : h;
      return v >= 9 ? v + 12 : v;
    }
    default:
      return h;
  }
}

/** Minutes after midnight, or null when the hour or minute is out of range. */
function clock(h: string | undefined, m: string | undefined, suffix: string | undefined): number | null {
  const hour = hour24(Number(h), suffix);
  const min = m === undefined ? 0 : Number(m);
  if (!(hour >= 0 && hour < 24 && min < 60)) return null;
  return hour * 60 + min;
}

const endAfter = (start: number, minutes: number): number => Math.min(start + minutes, LAST_END_MIN);
const round = (v: number, step: number): number => Math.round(v / step) * step;
const round1 = (v: number): number => Number(round(v, 0.1).toFixed(1));
const round2 = (v: number): number => Number(round(v, 0.01).toFixed(2));

// ---- Cutting --------------------------------------------------------------

class Line {
  constructor(public text: string) {}

  /** Finds the first match that `accept` takes, cuts it out and answers the accepted value. */
  take<T>(pattern: string, accept: (m: RegExpExecArray) => T | null): T | null {
    const re = new RegExp(pattern, "giu");
    for (let m = re.exec(this.text); m !== null; m = re.exec(this.text)) {
      const value = accept(m);
      if (value !== null) {
        this.text = this.text.slice(0, m.index) + " " + this.text.slice(m.index + m[0].length);
        return value;
      }
      if (m[0] === "") re.lastIndex++;
    }
    return null;
  }

  has(pattern: string): boolean {
    return this.take(pattern, () => true) !== null;
  }
}

const escape = (s: string): string => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// ---- The parser -----------------------------------------------------------

export function parseTaskPhrase(input: string, projects: readonly PhraseProject[], now: Date = new Date()): ParsedTask | null {
  if (input.trim() === "") return null;
  const today = dayOnly(now);
  const line = new Line(` ${digitsForWords(input)} `);
  const task: ParsedTask = {
    title: "",
    projectId: null,
    date: null,
    estimate: 1,
    important: false,
    urgent: false,
    startMin: null,
    endMin: null,
  };
  let due: number | null = null;

  // 1. A range "с 10 до 11:30".
  const range = line.take(
    `\\s(?:с|from)\\s*${TIME}\\s+(?:до|to)\\s*${TIME}${NO_LETTER}`,
    (m) => {
      const startSuffix = m[3] ?? m[6];
      const start = clock(m[1], m[2], startSuffix);
      const end = clock(m[4], m[5], m[6]);
      return start !== null && end !== null && end > start ? { start, end } : null;
    },
  );
  if (range) {
    task.startMin = range.start;
    task.endMin = Math.min(range.end, LAST_END_MIN);
    task.estimate = round1((range.end - range.start) / 60);
  }

  // 2. A start "в 13:00", "начнём в 9 утра".
  if (!range) {
    const start = line.take(
      `\\s(?:(?:начинаем|начинаю|начинать|начать|начну|начнём|начнем|стартуем|старт|start)(?:\\s+(?:во|в|с|at|from))?|во|в|с|at|from)\\s+${TIME}${NO_LETTER}`,
      (m) => clock(m[1], m[2], m[3]),
    );
    if (start !== null) {
      task.startMin = start;
      task.endMin = endAfter(start, 60);
    }
  }

  // 3. A due time "до 18"; midnight is the last slot of the day.
  if (task.startMin === null) {
    due = line.take(`\\s(?:до|к|by)\\s+${TIME}${NO_LETTER}`, (m) => clock(m[1], m[2], m[3]));
    if (due === 0) due = LAST_END_MIN;
  }

  // 4. A part of the day.
  if (task.startMin === null) {
    const parts: [string, number][] = [["утром", 540], ["днём|днем", 780], ["после\\s+обеда", 840], ["вечером", 1080], ["ночью", 1320]];
    for (const [words, start] of parts) {
      if (line.has(`\\s(?:${words})${NO_LETTER}`)) {
        task.startMin = start;
        task.endMin = endAfter(start, 60);
        break;
      }
    }
  }

  // 5. A deadline "дедлайн 30.07", "сдать до 30 июля".
  const deadline = line.take(
    `\\s(?:дедлайн|deadline|сдать|сдача)\\s+(?:(?:до|к)\\s+)?(\\d{1,2})[.\\s]*(?:(\\d{1,2})(?!\\d)|(${MONTH}))\\.?${NO_LETTER}`,
    (m) => comingDate(today, m[2] !== undefined ? Number(m[2]) - 1 : monthOf(m[3] ?? ""), Number(m[1])),
  );
  if (deadline) task.deadline = deadline;

  // 6. A relative day.
  const relative: [string, number][] = [["послезавтра|послизавтра", 2], ["завтра|завтро|tomorrow|tmrw", 1], ["сегодня|севодня|today", 0]];
  for (const [words, days] of relative) {
    if (line.has(`\\s(?:${words})${NO_LETTER}`)) {
      task.date = ymd(plusDays(today, days));
      break;
    }
  }

  // 7. "через 3 дня", "через 2 недели", "через 1 месяц".
  if (!task.date) {
    task.date = line.take(`\\sчерез\\s+(\\d{1,3})\\s*(дней|дня|день|недел[а-яё]*|нед|месяц[а-яё]*)${NO_LETTER}`, (m) => {
      const n = Number(m[1]);
      const unit = (m[2] ?? "").toLowerCase();
      const days = unit.startsWith("нед") ? 7 * n : unit.startsWith("месяц") ? 30 * n : n;
      return ymd(plusDays(today, days));
    });
  }

  // 8. Next week and the end of the month.
  if (!task.date) {
    const toMonday = 7 - ((today.getDay() + 6) % 7);
    if (line.has(`\\s(?:на\\s+)?(?:следующей\\s+неделе|следующая\\s+неделя|следующую\\s+неделю)${NO_LETTER}`)) {
      task.date = ymd(plusDays(today, toMonday));
    } else if (line.has(`\\sв\\s+конце\\s+месяца${NO_LETTER}`)) {
      task.date = ymd(new Date(today.getFullYear(), today.getMonth() + 1, 0));
    }
  }

  // 9. A weekday, always ahead: today's weekday means a week ahead.
  if (!task.date) {
    const ru = ["воскресень[а-яё]*", "понедельник[а-яё]*", "вторник[а-яё]*", "сред[аеуы]", "четверг[а-яё]*", "пятниц[а-яё]*", "суббот[а-яё]*"];
    const short = ["вс", "пн", "вт", "ср", "чт", "пт", "сб"];
    const en = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];
    for (let wd = 0; wd < 7 && !task.date; wd++) {
      const names = `${ru[wd]}|${short[wd]}(?=\\s)|${en[wd]}`;
      if (line.has(`\\s(?:(?:во|в|on|next|следующ[а-яё]*)\\s+)*(?:${names})${NO_LETTER}`)) {
        const ahead = ((wd - today.getDay() + 7) % 7) || 7;
        task.date = ymd(plusDays(today, ahead));
      }
    }
    if (task.date) line.text = line.text.replace(/\s(?:во|в|on|next|следующ[а-яё]*)\s*$/iu, " ");
  }

  // 10. "25 мая", "25-го мая", "may 25th".
  if (!task.date) {
    task.date =
      line.take(`\\s(\\d{1,2})(?:-го|-е|го|е)?\\s*(${MONTH})\\.?${NO_LETTER}`, (m) =>
        comingDate(today, monthOf(m[2] ?? ""), Number(m[1])),
      ) ??
      line.take(`\\s(${MONTH})\\.?\\s*(\\d{1,2})(?:st|nd|rd|th|-го|го)?(?![\\d${L}])`, (m) =>
        comingDate(today, monthOf(m[1] ?? ""), Number(m[2])),
      );
  }

  // 11. "30.07", "5/6" — but not "1.5ч".
  if (!task.date) {
    task.date = line.take(
      `(?<![\\d.,/])(\\d{1,2})[./](\\d{1,2})(?!\\d)(?!\\s*(?:ч|час|часа|часов|h|hr|hrs|hour|hours|м|мин|минут[аыу]?|min)${NO_LETTER})`,
      (m) => comingDate(today, Number(m[2]) - 1, Number(m[1])),
    );
  }

  // 12. Minutes of work.
  const minutes = line.take(`(?<![\\d.,])(\\d{1,3})\\s*(?:минута|минуты|минуту|минут|мин|min|м)${NO_LETTER}`, (m) => {
    const n = Number(m[1]);
    return n > 0 && n <= 600 ? n : null;
  });
  if (minutes !== null) task.estimate = round2(minutes / 60);

  // 13. Half an hour, an hour and a half.
  if (line.has(`\\s(?:полчаса|пол\\s+часа)${NO_LETTER}`)) task.estimate = 0.5;
  if (line.has(`\\s(?:полтора\\s+часа|полутора\\s+часов)${NO_LETTER}`)) task.estimate = 1.5;

  // 14. Hours of work; with a start they also set the end.
  const hours = line.take(`(?<![\\d.,])(\\d+(?:[.,]\\d+)?)\\s*(?:часов|часа|час|ч|hours|hour|hrs|hr|h)${NO_LETTER}`, (m) => {
    const n = Number((m[1] ?? "").replace(",", "."));
    return n > 0 && n <= 24 ? n : null;
  });
  if (hours !== null) {
    task.estimate = hours;
    if (task.startMin !== null) task.endMin = endAfter(task.startMin, Math.round(60 * hours));
  }

  // 15. A due time becomes a slot that ends at it.
  if (due !== null && task.startMin === null) {
    task.endMin = due;
    task.startMin = Math.max(0, due - Math.max(10, Math.round(60 * task.estimate)));
  }

  // 16. Daily repetition.
  if (line.has(`\\s(?:каждый\\s?день|ежедневно|every\\s?day|daily)${NO_LETTER}`)) {
    task.repeat = { freq: "daily", days: [], until: null };
    task.date ??= ymd(today);
  }

  // 17. A time without a date is for today.
  if (task.startMin !== null) task.date ??= ymd(today);

  // 18. Priority.
  if (line.has(`(?<![${L}])asap${NO_LETTER}|как\\s+можно\\s+скорее`)) {
    task.important = true;
    task.urgent = true;
  }
  if (line.has(`(?:важн|критичн)[а-яё]*|(?<![${L}])important${NO_LETTER}`)) task.important = true;
  if (line.has(`срочн[а-яё]*|(?<![${L}])urgent${NO_LETTER}`)) task.urgent = true;
  if (line.text.includes("!!")) {
    task.important = true;
    task.urgent = true;
  } else if (line.text.includes("!")) task.important = true;
  line.text = line.text.replace(/!/g, " ");

  // 19. The longest project name that stands as a whole word.
  const byLength = projects.filter((p) => p.name.trim() !== "").sort((a, b) => b.name.length - a.name.length);
  for (const p of byLength) {
    if (line.has(`\\s${escape(p.name)}${NO_LETTER}`)) {
      task.projectId = p.id;
      break;
    }
  }

  // 20. What is left is the title.
  task.title =
    line.text
      .replace(/\s+/g, " ")
      .trim()
      .replace(/^(?:на|во|в|для|про|to|for|on)\s/iu, "")
      .replace(/[\s,.\-–—]+$/u, "") || t("task.new");
  return task;
}
