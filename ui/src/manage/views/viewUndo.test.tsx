// @vitest-environment jsdom
// The table's cell edits and the someday plan switch go through the area's
// undo: Mod+Z after one of them brings the task back as it was.
import { act } from "react";
import { expect, it } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument } from "../../core/model/types";
import type { AppStore, UndoEntry } from "../../core/store/appStore";
import { fakeStore } from "../../testing/fakeStore";
import { mountRoot } from "../../testing/mountRoot";
import { ManageArea } from "../ManageArea";

const view = mountRoot();
const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);

/** The test store with a working undo stack. */
function storeOf(doc: KestrixDocument): AppStore {
  const store = fakeStore(doc);
  let stack: UndoEntry[] = [];
  (store as unknown as { setState(p: object): void }).setState({
    pushUndo: (label: string, data: KestrixDocument) => {
      stack = [...stack, { label, data }];
    },
    popUndo: () => {
      const last = stack.at(-1) ?? null;
      stack = stack.slice(0, -1);
      return last;
    },
  });
  return store;
}

const task = (store: AppStore) => store.getState().data!.tasks[0]!;
const pressUndo = () => act(() => window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyZ", key: "z", ctrlKey: true, bubbles: true })));
const openView = (id: string) => act(() => window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id } })));

function mount(tasks: object[]) {
  const store = storeOf(normalizeDocument({ schemaVersion: 19, tasks, settings: { wizardDone: true, sounds: false } }));
  view.render(<ManageArea store={store} hidden={false} headSlot={null} frameBusy={false} />);
  return store;
}

it("undoes a table title edit and a cleared date, one step each", () => {
  const store = mount([{ id: "t", title: "Съёмка", date: "2026-04-01", endDate: "2026-04-03", startMin: 600, endMin: 720 }]);
  openView("view_table");
  act(() => $(".qm-table__title")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
  const input = $<HTMLInputElement>("[data-table-title-edit]")!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "Монтаж");
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
  expect(task(store).title).toBe("Монтаж");
  act(() => $("[data-date-picker]")!.click());
  act(() => $("[data-cal-clear]")!.click());
  expect(task(store).date ?? null).toBeNull();

  pressUndo();
  expect(task(store)).toMatchObject({ title: "Монтаж", date: "2026-04-01", endDate: "2026-04-03", startMin: 600 });
  pressUndo();
  expect(task(store).title).toBe("Съёмка");
});

it("undoes a flip of the someday plan switch", () => {
  const store = mount([{ id: "t", title: "Лампочки", noPlan: true }]);
  openView("view_inbox");
  act(() => $("[data-plan-switch]")!.click());
  expect(task(store).noPlan).toBe(false);
  expect($("[data-plan-switch]")!.dataset.planSwitch).toBe("plan");
  pressUndo();
  expect(task(store).noPlan).toBe(true);
  expect($("[data-plan-switch]")!.dataset.planSwitch).toBe("skip");
});
