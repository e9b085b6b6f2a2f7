// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { CloudProgress } from "./CloudProgress";
import { cloudProgressApply, nodeLost, resetGenProgress } from "./progress";

beforeEach(() => {
  vi.useFakeTimers();
  resetGenProgress();
});
const view = mountRoot();
afterEach(() => vi.useRealTimers());

const MB = 1048576;
const q = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const look = () => ({
  phase: q("[data-cloud-phase]")!.dataset.cloudPhase,
  line: q(".qn-gprog__line")!.textContent,
  bar: q(".qn-gprog__bar")!.className.includes("is-running") ? "running" : q(".qn-gprog__bar > span")!.style.width,
});
const later = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("a node's cloud progress", () => {
  it.each([
    ["drawing, without a usual time", () => cloudProgressApply({ job: "gen:n", phase: "draw" }), null, { phase: "draw", line: "Нейросеть рисует… 0 собычно 20–40 секунд", bar: "running" }],
    ["drawing, with one", () => cloudProgressApply({ job: "gen:n#2", phase: "draw" }), 75, { phase: "draw", line: "Нейросеть рисует… 0 собычно ~1 мин 15 с", bar: "running" }],
    ["queued for the download", () => cloudProgressApply({ job: "gen:n", phase: "queue" }), 20, { phase: "queue", line: "Готово, в очереди на загрузку", bar: "running" }],
    ["downloading a known size", () => cloudProgressApply({ job: "gen:n", phase: "load", got: MB, total: 4 * MB }), 20, { phase: "load", line: "Готово, загружаю в программу: 25 % (1.0 из 4.0 МБ)", bar: "25%" }],
    ["downloading an unknown size", () => cloudProgressApply({ job: "gen:n", phase: "load", got: 1.5 * MB, total: 0 }), 20, { phase: "load", line: "Готово, загружаю в программу: 1.5 МБ", bar: "running" }],
    ["lost", () => nodeLost("n", 5), 20, { phase: "lost", line: "Связь прервалась, получаю результат заново…", bar: "running" }],
  ])("%s", (_, set, typical, want) => {
    set();
    view.render(<CloudProgress node="n" typical={typical} />);
    expect(look()).toEqual(want);
  });

  it("counts as drawing before the service's first word, and follows its words as they come", () => {
    view.render(<CloudProgress node="n" typical={null} />);
    expect(look().phase).toBe("draw");
    later(3000);
    expect(look().line).toContain("Нейросеть рисует… 3 с");
    act(() => void cloudProgressApply({ job: "gen:n", phase: "load", got: MB, total: 2 * MB }));
    expect(look().bar).toBe("50%");
  });

  it("calms after 30 s, and after 60 s links to the help when it is given", () => {
    const help = vi.fn();
    cloudProgressApply({ job: "gen:n", phase: "draw" });
    view.render(<CloudProgress node="n" typical={null} onHelp={help} />);
    later(29_000);
    expect(q("[data-cloud-calm]")).toBeNull();
    later(1_000);
    expect(q("[data-cloud-calm]")!.textContent).toBe("Это нормально: у некоторых моделей ответ идёт до минуты. Не закрывайте программу — токены не пропадут, результат придёт.");
    expect(q("[data-cloud-why]")).toBeNull();
    later(30_000);
    act(() => q("[data-cloud-why]")!.click());
    expect(help).toHaveBeenCalledTimes(1);
    view.render(<CloudProgress node="n" typical={null} />);
    expect([q("[data-cloud-calm]") !== null, q("[data-cloud-why]")]).toEqual([true, null]);
  });

  it("does not calm while downloading", () => {
    cloudProgressApply({ job: "gen:n", phase: "load", got: 1, total: 2 });
    view.render(<CloudProgress node="n" typical={null} onHelp={() => undefined} />);
    later(90_000);
    expect(q("[data-cloud-calm]")).toBeNull();
  });
});
