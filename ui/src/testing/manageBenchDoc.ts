// The generated document of the manage benchmarks: `count` tasks around
// today, repeating, multi-day, with slots and timed, in 40 projects.
import { addDayKey, todayKey } from "../core/days";
import { normalizeDocument } from "../core/model/normalize";
import type { KestrixDocument, Rec } from "../core/model/types";

export function manageBenchDoc(count: number): KestrixDocument {
  const today = todayKey();
  const projects = Array.from({ length: 40 }, (_, i) => ({ id: `p${i}`, name: `Проект ${i}`, parentId: i >= 10 ? `p${i % 10}` : null, color: "#7A8FD4" }));
  const tasks: Rec[] = [];
  for (let i = 0; i < count; i++) {
    const date = addDayKey(today, (i % 90) - 45);
    const base: Rec = { id: `t${i}`, title: `Задача ${i}`, projectId: `p${i % 40}`, estimate: 1 + (i % 3) };
    if (i % 10 === 0) tasks.push({ ...base, date, repeat: { freq: i % 20 === 0 ? "daily" : "weekly", days: [0, 2, 4] } });
    else if (i % 4 === 0) tasks.push({ ...base, date, endDate: addDayKey(date, 3) });
    else if (i % 4 === 1) tasks.push({ ...base, slots: [{ id: `s${i}a`, date, startMin: 540, endMin: 600 }, { id: `s${i}b`, date: addDayKey(date, 2) }] });
    else tasks.push({ ...base, date, startMin: 600 + (i % 8) * 30, endMin: 630 + (i % 8) * 30 });
  }
  return normalizeDocument({ schemaVersion: 19, projects, tasks, settings: { wizardDone: true } });
}
