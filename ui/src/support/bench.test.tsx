// @vitest-environment jsdom
// Times the help centre's first renders, the knowledge-base search per
// keystroke and the reading of a 1 MB note text; prints the figures and
// asserts only that the work was done.
import { act } from "react";
import { expect, it, vi } from "vitest";
import { benchSize } from "../testing/benchSize";
import { mountRoot } from "../testing/mountRoot";
import { HelpCentre } from "./help/HelpCentre";
import { helpClose, helpOpen } from "./help/helpState";
import { kbSearch } from "./kb/topics";
import { releaseTextItems } from "./releases/releaseText";

vi.mock("../core/app", () => ({ appVersion: () => new Promise(() => undefined) }));

const view = mountRoot();
const RENDERS = benchSize(9, 2);
const ROUNDS = benchSize(20, 2);
const NOTE = benchSize(1_048_576, 65_536);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[xs.length >> 1]!;
const f = (x: number) => `${x.toFixed(2)} ms`;

function renderTimes(page: string, runs: number, shows: string): number[] {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    act(() => helpClose());
    view.render(<></>);
    const t0 = performance.now();
    act(() => helpOpen(page));
    view.render(<HelpCentre />);
    times.push(performance.now() - t0);
  }
  expect(document.querySelector(shows)).not.toBeNull();
  act(() => helpClose());
  return times;
}

it("help centre figures", () => {
  const manage = renderTimes("manage", RENDERS, '[data-help-anchor="support"]');
  const releases = renderTimes("whatsnew", RENDERS, "[data-relnote]");

  const typed = "экспорт и рендер видео";
  const keys: number[] = [];
  let found = 0;
  for (let round = 0; round < ROUNDS; round++) {
    for (let n = 1; n <= typed.length; n++) {
      const t0 = performance.now();
      found += kbSearch(typed.slice(0, n)).length;
      keys.push(performance.now() - t0);
    }
  }
  expect(found).toBeGreaterThan(0);

  const line = "- Ускорена загрузка больших проектов и исправлено падение при экспорте\nпродолжение строки\n";
  const repeats = Math.ceil(NOTE / line.length);
  const note = `## Новое\n${line.repeat(repeats)}## New\n- English`;
  let t0 = performance.now();
  const items = releaseTextItems(note, "ru");
  const textTime = performance.now() - t0;
  t0 = performance.now();
  releaseTextItems("", "en", note);
  const textTimeEn = performance.now() - t0;
  // One item for each listed line (11,651 at the full size).
  expect(items.length).toBe(repeats);

  console.info(
    [
      `help: first render of the manage guide ${f(manage[0]!)} (median of ${manage.length}: ${f(median(manage))})`,
      `release page ${f(releases[0]!)} (median ${f(median(releases))})`,
      `kbSearch per keystroke: median ${f(median(keys))}, max ${f(Math.max(...keys))} over ${keys.length}`,
      `releaseTextItems of ${(note.length / 1_048_576).toFixed(2)} Mi chars: ${f(textTime)} (Russian), ${f(textTimeEn)} (English of it)`,
    ].join("; "),
  );
}, 120_000);
