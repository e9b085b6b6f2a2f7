// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { fakeStore } from "../../testing/fakeStore";
import { mountRoot } from "../../testing/mountRoot";
import { ManageArea } from "../ManageArea";
import { boardDoc } from "./fixture.test-util";

const view = mountRoot();

function mount(
  tasks: Record<string, unknown>[] = [
    { id: "A", title: "Сценарий", gx: 60, gy: 60 },
    { id: "B", title: "Съёмка", gx: 400, gy: 60 },
  ],
) {
  const doc = boardDoc({
    tasks,
    settings: { wizardDone: true },
  });
  const store = fakeStore({ ...doc, workspaces: { ...doc.workspaces, active: "manage" } });
  const popUndo = vi.fn(() => null);
  store.setState({ popUndo } as never);
  view.render(<ManageArea store={store} hidden={false} headSlot={null} frameBusy={false} />);
  act(() => {
    window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "project", id: "p" } }));
    window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id: "view_graph" } }));
  });
  return { store, popUndo };
}

const key = (code: string, mods: KeyboardEventInit = {}) =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { code, key: code.startsWith("Key") ? code.slice(3).toLowerCase() : code, bubbles: true, ...mods }));
  });
const mouse = (el: Element, type: string, x: number, y: number, button = 0) =>
  act(() => {
    el.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button, buttons: 1, bubbles: true }));
  });

describe("graph board in the manage area", () => {
  it("draws the project's cards and takes a hand-drawn link back with its own undo only", () => {
    const { store, popUndo } = mount();
    expect(view.host.querySelectorAll("[data-graph-node]")).toHaveLength(2);
    const port = view.host.querySelector('[data-graph-port="A"]')!;
    const slot = view.host.querySelector('[data-graph-slot="B#0"]')!;
    mouse(port, "mousedown", 250, 99);
    mouse(window as unknown as Element, "mousemove", 390, 100);
    mouse(slot, "mouseup", 400, 100);
    expect(store.getState().data!.tasks.find((x) => x.id === "B")?.deps).toEqual(["A"]);
    expect(view.host.querySelector("[data-graph-board]")?.getAttribute("data-graph-undo")).toBe("1");
    key("KeyZ", { ctrlKey: true });
    expect(store.getState().data!.tasks.find((x) => x.id === "B")?.deps).toEqual([]);
    expect(popUndo).not.toHaveBeenCalled();
  });

  it("makes instances with Mod+D that follow the pointer and removes them with Escape", () => {
    const { store } = mount();
    key("KeyA", { ctrlKey: true });
    key("KeyD", { ctrlKey: true });
    expect(store.getState().data!.ghosts.map((g) => g.refId)).toEqual(["A", "B"]);
    mouse(window as unknown as Element, "mousemove", 700, 500);
    const placed = view.host.querySelectorAll(".qg-card--placing");
    expect(placed).toHaveLength(2);
    key("Escape");
    expect(store.getState().data!.ghosts).toEqual([]);
  });

  it("lays the cards out in stage columns with «Порядок»", () => {
    const { store } = mount();
    const doc = store.getState().data!;
    act(() => store.getState().persist({ ...doc, tasks: doc.tasks.map((x) => (x.id === "B" ? { ...x, deps: ["A"], gx: 5, gy: 500 } : x)) }));
    act(() => (view.host.querySelector("[data-graph-layout]") as HTMLButtonElement).click());
    expect(store.getState().data!.tasks.map((x) => [x.id, x.gx, x.gy])).toEqual([["A", 60, 60], ["B", 370, 60]]);
  });

  it("draws from the first render only the cards near the view and the links that reach them", () => {
    mount([
      { id: "A", gx: 60, gy: 60 },
      { id: "B", gx: 400, gy: 60, deps: ["A"] },
      { id: "far", gx: 20000, gy: 9000 },
      { id: "farther", gx: 24000, gy: 9000, deps: ["far"] },
    ]);
    const drawn = (sel: string, attr: string) => [...view.host.querySelectorAll(sel)].map((el) => el.getAttribute(attr));
    expect(view.host.querySelector("[data-graph-board]")?.getAttribute("data-graph-cards")).toBe("4");
    expect(drawn("[data-graph-node]", "data-graph-node")).toEqual(["A", "B"]);
    expect(drawn("[data-graph-link]", "data-graph-link")).toEqual(["A>B"]);
  });

  it("draws wheel zooms once per frame and loses none of them", async () => {
    mount();
    const surface = view.host.querySelector("[data-graph-surface]")!;
    const zoom = () => view.host.querySelector("[data-graph-board]")!.getAttribute("data-graph-zoom");
    const notch = () => surface.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, ctrlKey: true, bubbles: true, cancelable: true }));
    const frame = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
    act(() => [1, 2, 3].forEach(notch));
    expect(zoom()).toBe("100");
    await frame();
    expect(zoom()).toBe("140");
    act(notch);
    await frame();
    expect(zoom()).toBe("157");
  });

  it("keeps the dates dialog's hours a whole number from 1 to 16, arithmetic included", () => {
    mount();
    act(() => (view.host.querySelector("[data-graph-schedule]") as HTMLButtonElement).click());
    const field = () => document.querySelector<HTMLInputElement>("[data-graph-planner] [data-number-field]")!;
    const enter = (text: string) => {
      act(() => field().focus());
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field(), text);
        field().dispatchEvent(new Event("input", { bubbles: true }));
      });
      act(() => field().blur());
      return field().value;
    };
    expect([enter("20"), enter("4.6"), enter("2*3"), enter("0"), enter("")]).toEqual(["16", "5", "6", "1", "1"]);
  });
});
