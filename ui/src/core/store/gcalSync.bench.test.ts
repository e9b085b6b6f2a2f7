// @vitest-environment node
// Times the inbound merge of 5,000 events over 20,000 tasks against a plain
// pass over the same data (index the events by id, copy the task list once);
// prints both figures and their ratio, asserts only the merge's counts.
// A generous time limit at the full size: on a loaded machine eleven rounds can pass 5 s.
import { expect, it } from "vitest";
import { benchSize } from "../../testing/benchSize";
import type { Rec } from "../model/types";
import type { GcalEvent } from "../native/gcal";
import { mergeInbound } from "./gcalSync";

const NOW = new Date("2026-03-20T10:00:00Z");
// Four tasks an event, so that every eighth task can link one of the first half of the events.
const EVENTS = benchSize(5_000, 500);
const TASKS = 4 * EVENTS;
// Links to deleted events sit among the tasks below this index.
const GONE_BELOW = benchSize(4000, 400);
const ROUNDS = benchSize(10, 2);

function data() {
  const events: GcalEvent[] = [];
  for (let i = 0; i < EVENTS; i++) {
    const day = 1 + (i % 28);
    events.push({
      id: `ev${i}`,
      summary: `Event ${i}`,
      status: "confirmed",
      updated: i % 2 === 0 ? "2026-03-01T00:00:00Z" : "2026-03-19T00:00:00Z",
      start: { dateTime: `2026-04-${String(day).padStart(2, "0")}T09:00:00Z` },
      end: { dateTime: `2026-04-${String(day).padStart(2, "0")}T10:00:00Z` },
    });
  }
  const tasks: Rec[] = [];
  for (let i = 0; i < TASKS; i++) {
    // Every fourth task is linked: half of the events are known, a tenth of the links point at deleted events.
    const linked = i % 8 === 0 && i / 8 < EVENTS / 2 ? `ev${i / 8}` : i % 8 === 4 && i < GONE_BELOW ? `gone${i}` : null;
    tasks.push({
      id: `t${i}`,
      title: `Task ${i}`,
      date: "2026-03-22",
      startMin: 600,
      endMin: 660,
      gcalEventId: linked,
      gcalImported: linked !== null,
      gcalUpdatedAt: linked ? "2026-03-01T00:00:00Z" : null,
    });
  }
  return { tasks, events };
}

function timed(fn: () => void, rounds: number): number {
  fn();
  const t0 = performance.now();
  for (let i = 0; i < rounds; i++) fn();
  return (performance.now() - t0) / rounds;
}

it(`merges ${EVENTS.toLocaleString("en-US")} events over ${TASKS.toLocaleString("en-US")} tasks`, () => {
  const { tasks, events } = data();
  let counts = { imported: 0, updated: 0, unlinked: 0 };
  const merge = timed(() => {
    counts = mergeInbound(tasks, events, "both", NOW).counts;
  }, ROUNDS);
  const plain = timed(() => {
    const byId = new Map<string, GcalEvent>();
    for (const e of events) byId.set(e.id, e);
    const copy = tasks.slice();
    if (copy.length !== tasks.length || byId.size !== events.length) throw new Error("unreachable");
  }, ROUNDS);
  console.log(
    `gcal inbound merge, ${EVENTS} events × ${TASKS} tasks — merge ${merge.toFixed(2)} ms, plain pass ${plain.toFixed(2)} ms, ratio ${(merge / plain).toFixed(1)}`,
  );
  expect(counts).toEqual({ imported: EVENTS / 2, updated: EVENTS / 4, unlinked: GONE_BELOW / 8 });
}, 120_000);
