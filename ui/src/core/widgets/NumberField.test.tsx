// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { isPartialExpression, parseNumberInput } from "../numberInput";
import { NumberField } from "./NumberField";

const view = mountRoot();
const input = () => view.host.querySelector<HTMLInputElement>("[data-number-field]")!;

// The field as a parent holds it: every commit becomes the new value.
function Held({ start, commits, min, step }: { start: number; commits: number[]; min?: number; step?: number }) {
  const [value, setValue] = useState<number | null>(start);
  return (
    <NumberField
      value={value}
      {...(min !== undefined ? { min } : {})}
      {...(step !== undefined ? { step } : {})}
      onCommit={(v) => {
        commits.push(v);
        setValue(v);
      }}
    />
  );
}

const setText = (text: string) =>
  act(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(input(), text);
    input().dispatchEvent(new Event("input", { bubbles: true }));
  });
const typeChars = (text: string) => {
  for (let i = 1; i <= text.length; i += 1) setText(text.slice(0, i));
};
const focus = () => act(() => input().focus());
const leave = () => act(() => input().blur());
const press = (key: string, shiftKey = false) =>
  act(() => {
    input().dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true }));
  });

function mount(start: number, opts: { min?: number; step?: number } = {}) {
  const commits: number[] = [];
  view.render(<Held start={start} commits={commits} {...opts} />);
  focus();
  return commits;
}

describe("NumberField typing", () => {
  it.each([
    // typed, min, commits while typing, final value after leaving
    ["+5", undefined, [], 15],
    ["*2", undefined, [], 20],
    ["/3", undefined, [], 10 / 3],
    ["/0", undefined, [], 10],
    ["-3", 0, [], 7],
    ["-3", undefined, [-3], -3],
    ["2,5", undefined, [2], 2.5],
    ["20*2", undefined, [2, 20], 40],
    ["12", undefined, [1, 12], 12],
  ] as const)("value 10, %j (min %s) commits %j while typing and ends at %s", (typed, min, whileTyping, final) => {
    const commits = mount(10, min !== undefined ? { min } : {});
    typeChars(typed);
    expect(commits).toEqual(whileTyping);
    leave();
    expect(commits.at(-1)).toBeCloseTo(final);
    expect(Number(input().value)).toBeCloseTo(final);
  });

  it("restores the value it had on focus when emptied, and on Escape after a committed 99", () => {
    const commits = mount(10);
    setText("");
    leave();
    expect(commits).toEqual([10]);
    focus();
    typeChars("99");
    expect(commits.at(-1)).toBe(99);
    press("Escape");
    expect(commits.at(-1)).toBe(10);
    expect(input().value).toBe("10");
    expect(document.activeElement).not.toBe(input());
  });

  it("keeps every key from the area's hotkeys", () => {
    mount(10);
    const heard = vi.fn();
    window.addEventListener("keydown", heard);
    try {
      press("z");
      press("Delete");
    } finally {
      window.removeEventListener("keydown", heard);
    }
    expect(heard).not.toHaveBeenCalled();
  });
});

describe("NumberField arrows", () => {
  it.each([
    [1, "ArrowUp", false, 1.5],
    [1, "ArrowUp", true, 6],
    [0.5, "ArrowDown", false, 0.5],
    [3, "ArrowDown", true, 0.5],
  ] as const)("the estimate (min 0.5, step 0.5) at %s with %s (Shift %s) gives %s", (start, key, shift, expected) => {
    const commits = mount(start, { min: 0.5, step: 0.5 });
    press(key, shift);
    expect(commits).toEqual([expected]);
    expect(input().value).toBe(String(expected));
  });

  it("steps from a typed expression and by 1 when the step is 0", () => {
    const commits = mount(10, { step: 0 });
    setText("+5");
    press("ArrowUp");
    expect(commits).toEqual([16]);
  });
});

describe("parseNumberInput", () => {
  it.each([
    ["  7 ", 1, undefined, 7],
    ["3 + 4", 1, undefined, 7],
    ["*2", Number.NaN, undefined, 0],
    ["-2", 5, 0, 3],
    ["-2", 5, -1, -2],
    ["1,5", 0, undefined, 1.5],
    ["5/0", 1, undefined, null],
    ["abc", 1, undefined, null],
    ["", 1, undefined, null],
    ["1e3", 1, undefined, null],
  ] as const)("%j from %s (min %s) gives %s", (text, current, min, expected) => {
    expect(parseNumberInput(text, current, min)?.value ?? null).toBe(expected);
  });

  it.each([
    ["+", undefined, true],
    [" *3", undefined, true],
    ["-", undefined, false],
    ["-", 0, true],
    ["5+", 0, false],
  ] as const)("isPartialExpression(%j, min %s) is %s", (text, min, expected) => {
    expect(isPartialExpression(text, min)).toBe(expected);
  });
});
