// Times the graph board's arrangements on a generated project of 1,000 cards
// and 2,000 links: building the board, «Порядок», «Разложить» and the
// schedule. Prints the figures; asserts only that each step did its work.
import { expect, it } from "vitest";
import type { Rec } from "../../core/model/types";
import { benchSize } from "../../testing/benchSize";
import { boardDoc } from "./fixture.test-util";
import { boardLinks, buildBoard } from "./graphModel";
import { detourRouting, stageLayout } from "./graphLayout";
import { planSchedule } from "./graphSchedule";
import { capacityFor } from "../areaModel";

const CARDS = benchSize(1000, 100);

function generated() {
  const tasks: Rec[] = [];
  for (let i = 0; i < CARDS; i += 1) {
    const deps = i < 3 ? [] : [...new Set([`t${Math.floor(i / 2)}`, `t${i - 3}`])];
    if (i >= 3 && deps.length < 2) deps.push(`t${i - 1}`);
    tasks.push({ id: `t${i}`, title: `Этап ${i}`, gx: (i % 40) * 240, gy: Math.floor(i / 40) * 160, deps, estimate: 1 + (i % 4) });
  }
  return boardDoc({ tasks });
}

const time = <T,>(run: () => T): [T, number] => {
  const t0 = performance.now();
  const out = run();
  return [out, performance.now() - t0];
};

it(`arranges ${CARDS} cards and ${2 * CARDS} links`, () => {
  const doc = generated();
  const [board, build] = time(() => buildBoard(doc, "p"));
  const links = boardLinks(board).length;
  // Two links from every card past the first three.
  expect(links).toBeGreaterThan(CARDS * 1.9);
  const [laid, layout] = time(() => stageLayout(board, doc.frames));
  expect(laid!.patches).toHaveLength(CARDS);
  const [routed, reroute] = time(() => detourRouting(board));
  expect(routed!.patches).toHaveLength(CARDS);
  const [plan, schedule] = time(() =>
    planSchedule({ board, settings: doc.settings, capacityOf: capacityFor({ defaultHours: 8 }), tasks: doc.tasks, today: "2026-03-02" }, { target: "2027-03-02", dir: "fwd", hoursPerDay: 8, others: true, reserve: 0 }),
  );
  expect(plan!.entries).toHaveLength(CARDS);
  console.log(
    `graph board, ${CARDS} cards and ${links} links: build ${build.toFixed(1)} ms, «Порядок» ${layout.toFixed(1)} ms, «Разложить» ${reroute.toFixed(1)} ms, dates from the graph ${schedule.toFixed(1)} ms`,
  );
}, 120_000);
