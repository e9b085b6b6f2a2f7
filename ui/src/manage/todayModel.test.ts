import { describe, expect, it } from "vitest";
import type { Rec } from "../core/model/types";
import { capacityFor } from "./areaModel";
import { isOverloaded, summaryItems, todayModel } from "./todayModel";

const TODAY = "2026-03-04";

describe("the today view's day", () => {
  it("lists five of seven overdue tasks first and never a repeating one", () => {
    const late = Array.from({ length: 7 }, (_, i) => ({ id: `l${i}`, date: "2026-03-01" }));
    const tasks: Rec[] = [...late, { id: "r", date: "2026-02-01", repeat: { freq: "weekly", days: [] } }, { id: "m", date: "2026-03-03", endDate: TODAY }];
    const m = todayModel(tasks, TODAY, capacityFor({}), {});
    expect(m.overdueCount).toBe(7);
    expect(m.visibleIds).toEqual(["l0", "l1", "l2", "l3", "l4", "m"]);
  });

  it("puts a call before an important and urgent task, open before done", () => {
    const tasks = [
      { id: "done", date: TODAY, done: true, meeting: true },
      { id: "iu", date: TODAY, important: true, urgent: true },
      { id: "call", date: TODAY, meeting: true },
      { id: "at9", date: TODAY, startMin: 540, endMin: 600 },
    ];
    const m = todayModel(tasks, TODAY, capacityFor({}), {});
    expect(m.untimed.map((x) => x.id)).toEqual(["call", "iu", "done"]);
    expect(m.visibleIds).toEqual(["at9", "call", "iu", "done"]);
    expect(summaryItems(m, 3)).toEqual(["4 задачи", "закрыто 1", "1 ч в расписании", "план 0 из 6 ч", "серия 3"]);
  });

  it("shows a day off's load and counts time closed at 00:30 as worked", () => {
    const closed = new Date(2026, 2, 4, 0, 30).toISOString();
    const tasks = [{ id: "a", date: TODAY, done: true, doneAt: closed, spentMinutes: 25, log: [{ d: TODAY, h: 1 }] }];
    const m = todayModel(tasks, TODAY, () => 0, { [TODAY]: 2.5 });
    expect(summaryItems(m, 0)).toEqual(["1 задача", "закрыто 1", "2.5ч · выходной", "отработано 1 ч 25 мин"]);
    expect(isOverloaded(m)).toBe(false);
  });
});
