// @vitest-environment jsdom
// The manage area's ways to a new task open quick add in task mode: the
// preview and "Добавить" are there before anything is typed, and Enter
// makes the task the phrase describes.
import { act } from "react";
import { expect, it } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { fakeStore } from "../testing/fakeStore";
import { mountRoot } from "../testing/mountRoot";
import { ManageArea } from "./ManageArea";

const view = mountRoot();
const $ = <T extends HTMLElement = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const openView = (id: string) => act(() => window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id } })));

function mount() {
  const store = fakeStore(normalizeDocument({ schemaVersion: 19, tasks: [], settings: { wizardDone: true, sounds: false } }));
  view.render(<ManageArea store={store} hidden={false} headSlot={null} frameBusy={false} />);
  return store;
}

function typeInto(input: HTMLInputElement, text: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const dayAfter = (n: number) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

it.each([
  ["the today view's quick bar", "view_today", "[data-today-quick]"],
  ["the today view's «+ Задача»", "view_today", "[data-today-add]"],
])("%s opens the task box, and Enter makes the phrase's task", (_name, viewId, button) => {
  const store = mount();
  openView(viewId);
  act(() => $(button)!.click());
  const input = $<HTMLInputElement>(".qn-qa input")!;
  expect(input.value).toBe("/");
  expect($("[data-qa-add]")?.textContent).toMatch(/^Добавить/);
  expect($(".qn-qa-empty")).toBeNull();

  typeInto(input, "/монтаж тизера завтра в 14:00 2ч !");
  expect($("[data-qa-preview]")?.textContent).toContain("14:00–16:00");
  act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
  expect($(".qn-qa")).toBeNull();
  expect(store.getState().data!.tasks).toEqual([
    expect.objectContaining({ title: "монтаж тизера", date: dayAfter(1), startMin: 840, endMin: 960, estimate: 2, important: true, urgent: false }),
  ]);
});
