import { beforeEach, describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { resetRecentlyUsed, sleepPatch, touchUnit } from "../../core/units/sleep";
import { wakeProgress } from "../../core/units/wakeProgress";
import { createUnitGate } from "./unitGate";

const unit = (id: string, asleep = false): Rec => ({ id, name: id, root: `/w/${id}`, file: `/w/${id}/${id}.qnd`, asleep, tabs: [] });

function docWith(units: Rec[], tabbed: string[], active: string | null): KestrixDocument {
  const d = defaultDocument();
  const tabs = tabbed.map((id) => ({ id: `t-${id}`, kind: "unit" as const, objectId: id, pageTabId: null }));
  return { ...d, units, settings: { ...d.settings, maxActiveUnits: 3 }, workspaces: { ...d.workspaces, docs: { tabs, activeTabId: active ? `t-${active}` : null, recent: [] } } };
}

function harness(doc: KestrixDocument, failing: string[] = []) {
  const box = { doc };
  const calls: string[] = [];
  const notes: string[] = [];
  const stages: string[] = [];
  const gate = createUnitGate({
    getDoc: () => box.doc,
    persist: (d) => void (box.doc = d),
    note: (text) => void notes.push(text),
    sleep: async (id) => {
      calls.push(`sleep ${id}`);
      stages.push(`${wakeProgress.getState().current?.stage}:${wakeProgress.getState().current?.victim}`);
      if (failing.includes(id)) return { ok: false, why: "нет места" };
      box.doc = sleepPatch(box.doc, id);
      return { ok: true };
    },
    wake: async (id) => {
      calls.push(`wake ${id}`);
      box.doc = { ...box.doc, units: box.doc.units.map((u) => (u.id === id ? { ...u, asleep: false } : u)) };
      return { ok: true };
    },
  });
  return { box, gate, calls, notes, stages };
}

beforeEach(() => resetRecentlyUsed());

describe("the unit gate", () => {
  it("sleeps the least recently used unit before it wakes the fourth, naming it in the progress", async () => {
    touchUnit("B");
    touchUnit("C");
    const h = harness(docWith([unit("A"), unit("B"), unit("C"), unit("D", true)], ["A", "B", "C", "D"], "D"));
    await h.gate.check();
    expect(h.calls).toEqual(["sleep A", "wake D"]);
    expect(h.stages).toEqual(["sleep:A"]);
    expect(wakeProgress.getState().current).toBeNull();
  });

  it("sleeps a unit no tab shows, and reports one that fails only once", async () => {
    const h = harness(docWith([unit("A"), unit("B")], ["B"], "B"), ["A"]);
    await h.gate.check();
    await h.gate.check();
    expect(h.calls).toEqual(["sleep A"]);
    expect(h.notes).toEqual(["«A» осталась активной: нет места"]);
  });

  it("leaves a unit without a file awake and only touches the active one", async () => {
    const h = harness(docWith([{ ...unit("A"), file: null }, unit("B")], ["B"], "B"));
    await h.gate.check();
    expect(h.calls).toEqual([]);
  });
});
