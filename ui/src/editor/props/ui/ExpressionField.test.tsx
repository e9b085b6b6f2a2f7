// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import type { TimelineClip } from "../../../montage/clip";
import type { Composition } from "../../../montage/composition";
import { paramModifier, paramValue } from "../../../montage/params/clipparams";
import { setAllCompositions, setExpression } from "../../../montage/params/expressions";
import { ExpressionField } from "./ExpressionField";

const view = mountRoot();
afterEach(() => setAllCompositions([]));

function type(el: HTMLTextAreaElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")?.set?.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

const key = (el: Element, k: string, shiftKey = false) => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true, cancelable: true }));

const layer = (id: string, name: string): TimelineClip => ({ id, name, at: 0, in: 0, out: 10 });

/** A field over a clip kept in state, as the editor would keep it in the document. */
function Harness({ start, comp, onCommit }: { start: TimelineClip; comp?: Composition; onCommit?: (text: string) => void }) {
  const [clip, setClip] = useState({ ...start, ...setExpression(start, "x", "value", true) });
  const m = paramModifier(clip, "x");
  const text = m?.type === "expr" ? m.src : "";
  return (
    <>
      <ExpressionField
        clip={clip}
        row="x"
        comp={comp}
        text={text}
        on={m?.on === true}
        onCommit={(next) => {
          onCommit?.(next);
          const c = { ...clip, ...setExpression(clip, "x", next, true) };
          setAllCompositions([{ id: "m", clips: [c] }]);
          paramValue(c, "x", 0);
          setClip(c);
        }}
        onToggle={(on) => setClip({ ...clip, ...setExpression(clip, "x", text, on) })}
      />
      <div data-qn-prop="xy" data-qn-clip="B">
        <span className="row-label">Позиция B</span>
      </div>
      <div data-qn-prop="xy" data-qn-clip="A" />
      <div data-qn-layer="B">B</div>
    </>
  );
}

const area = () => view.host.querySelector("textarea")!;
const badge = () => view.host.querySelector(".qn-xfield-badge");

describe("ExpressionField", () => {
  it("commits on Enter, keeps Shift+Enter as a line break, discards on Escape and shows a located error", async () => {
    vi.useFakeTimers();
    try {
      const commits = vi.fn();
      view.render(<Harness start={layer("A", "A")} onCommit={commits} />);
      act(() => area().focus());
      expect(area().rows).toBe(5);
      act(() => type(area(), "1 +\n  nope"));
      act(() => void key(area(), "Enter", true));
      expect(commits).not.toHaveBeenCalled();
      act(() => void key(area(), "Enter"));
      expect(commits).toHaveBeenCalledWith("1 +\n  nope");
      await act(async () => void (await vi.runAllTimersAsync()));
      expect(badge()?.textContent).toBe("!");
      expect(badge()?.getAttribute("title")).toBe("Ошибка в строке 2: «nope» не определено");

      act(() => type(area(), "2"));
      act(() => void key(area(), "Escape"));
      expect(area().value).toBe("1 +\n  nope");
      expect(commits).toHaveBeenCalledTimes(1);
      expect(area().rows).toBe(1);

      act(() => (view.host.querySelector(".qn-xfield-f") as HTMLButtonElement).click());
      expect(badge()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("inserts a language item at the cursor and commits", () => {
    const commits = vi.fn();
    view.render(<Harness start={layer("A", "A")} onCommit={commits} />);
    act(() => area().setSelectionRange(0, 0));
    act(() => (view.host.querySelector('button[aria-expanded]') as HTMLButtonElement).click());
    const item = [...view.host.querySelectorAll(".qn-xmenu-item")].find((b) => b.textContent === "time")!;
    act(() => (item as HTMLButtonElement).click());
    expect(commits).toHaveBeenLastCalledWith("timevalue");
  });

  it("writes references with the pick whip, and nothing on its own property", () => {
    const commits = vi.fn();
    const a = layer("A", "A");
    const comp: Composition = { id: "m", clips: [a, layer("B", "Фон")] };
    view.render(<Harness start={a} comp={comp} onCommit={commits} />);
    const whip = view.host.querySelector(".qn-xfield-whip")!;
    const drag = (target: Element) => {
      act(() => void whip.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })));
      act(() => void target.dispatchEvent(new MouseEvent("pointerup", { bubbles: true })));
    };
    drag(view.host.querySelector(".row-label")!);
    expect(commits).toHaveBeenLastCalledWith('thisComp.layer("Фон").transform.position');
    drag(view.host.querySelector('[data-qn-layer="B"]')!);
    expect(commits).toHaveBeenLastCalledWith('thisComp.layer("Фон")');
    commits.mockClear();
    const self = view.host.querySelector('[data-qn-clip="A"]')!;
    self.setAttribute("data-qn-prop", "x");
    drag(self);
    expect(commits).not.toHaveBeenCalled();
  });
});
