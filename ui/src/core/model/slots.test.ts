import { describe, expect, it } from "vitest";
import { normalizeTaskSlots, slotsFromTimes } from "./slots";

const strip = (list: unknown) => (list as { id: string }[]).map(({ id: _id, ...rest }) => rest);

describe("slot rule", () => {
  it.each([
    {
      name: "keeps valid slots, sorted by date then start, a missing start first",
      times: [
        { date: "2026-02-03", startMin: 600, endMin: 660 },
        { date: "2026-02-01", startMin: 540.4, endMin: 600 },
        { date: "2026-02-01" },
        { startMin: 1, endMin: 2 },
      ],
      slots: [
        { date: "2026-02-01", endDate: null, startMin: null, endMin: null },
        { date: "2026-02-01", endDate: null, startMin: 540, endMin: 600 },
        { date: "2026-02-03", endDate: null, startMin: 600, endMin: 660 },
      ],
      summary: { date: "2026-02-01", endDate: "2026-02-03", startMin: null, endMin: null },
    },
    {
      name: "drops an end day that is not later and times that do not make a stretch",
      times: [{ date: "2026-02-05", endDate: "2026-02-05", startMin: 600, endMin: 600 }],
      slots: [{ date: "2026-02-05", endDate: null, startMin: null, endMin: null }],
      summary: { date: "2026-02-05", endDate: null, startMin: null, endMin: null },
    },
    {
      name: "takes the last day of a slot that spans days",
      times: [{ date: "2026-02-05", endDate: "2026-02-09", startMin: 60, endMin: 120 }],
      slots: [{ date: "2026-02-05", endDate: "2026-02-09", startMin: 60, endMin: 120 }],
      summary: { date: "2026-02-05", endDate: "2026-02-09", startMin: 60, endMin: 120 },
    },
    { name: "nothing valid", times: [{ startMin: 5 }], slots: [], summary: { date: null, endDate: null, startMin: null, endMin: null } },
  ])("$name", ({ times, slots, summary }) => {
    const out = slotsFromTimes(times);
    expect(strip(out.slots)).toEqual(slots);
    expect({ date: out.date, endDate: out.endDate, startMin: out.startMin, endMin: out.endMin }).toEqual(summary);
  });

  it("normalises tasks by their kind", () => {
    const listed = normalizeTaskSlots({ id: "t", date: "x", slots: [{ id: "s1", date: "2026-01-02", startMin: 60, endMin: 90 }] });
    expect(listed).toMatchObject({ date: "2026-01-02", startMin: 60, endMin: 90, endDate: null });
    expect((listed.slots as { id: string }[])[0]!.id).toBe("s1");

    const older = normalizeTaskSlots({ id: "t", date: "2026-01-04", startMin: 60, endMin: 30 });
    expect(strip(older.slots)).toEqual([{ date: "2026-01-04", endDate: null, startMin: null, endMin: null }]);
    expect((older.slots as { id: string }[])[0]!.id).not.toBe("t");

    const repeating = { id: "r", date: "2026-01-01", startMin: 5, endMin: 9, repeat: { freq: "daily" } };
    expect(normalizeTaskSlots(repeating)).toEqual({ ...repeating, slots: [] });
    const repeatingListed = normalizeTaskSlots({ ...repeating, slots: [{ date: "2026-03-01" }, { date: "2026-02-01" }] });
    expect(repeatingListed.date).toBe("2026-01-01");
    expect((repeatingListed.slots as { date: string }[]).map((s) => s.date)).toEqual(["2026-02-01", "2026-03-01"]);

    expect(normalizeTaskSlots({ id: "u", title: "someday" })).toEqual({ id: "u", title: "someday", slots: [] });
  });
});
