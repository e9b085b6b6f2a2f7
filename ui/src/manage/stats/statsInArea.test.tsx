// @vitest-environment jsdom
// The manage root shows the statistics page in place of the view and the
// money page over it, from the sidebar and from the project header's tools.
import { act } from "react";
import { expect, it } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import { fakeStore } from "../../testing/fakeStore";
import { mountRoot } from "../../testing/mountRoot";
import { ManageArea } from "../ManageArea";

const view = mountRoot();
const $ = (sel: string) => document.querySelector<HTMLElement>(sel);
const click = (sel: string) => act(() => $(sel)!.click());
// The money page's module arrives with its first opening.
async function arrived(sel: string) {
  for (let i = 0; i < 200 && !$(sel); i++) await act(() => new Promise((r) => setTimeout(r, 5)));
  expect($(sel)).not.toBeNull();
}
const run = (id: string) => act(() => void window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "panel", id } })));

function mount() {
  const doc = normalizeDocument({
    schemaVersion: 19,
    projects: [{ id: "p", name: "Клип" }],
    tasks: [{ id: "a", title: "Монтаж", projectId: "p", log: [{ id: "l", d: "2026-03-02", h: 2 }] }],
    settings: { wizardDone: true, sounds: false },
  });
  const store = fakeStore(doc);
  view.render(<ManageArea store={store} hidden={false} headSlot={null} frameBusy={false} />);
  return store;
}

it("shows the statistics in place of the view until a view is chosen", () => {
  mount();
  expect(($("[data-side-stats]") as HTMLButtonElement).disabled).toBe(false);
  click("[data-side-stats]");
  expect($("[data-stats-page]")).not.toBeNull();
  expect($("[data-today-view]")).toBeNull();
  click('[data-side-view="today"]');
  expect($("[data-stats-page]")).toBeNull();
  expect($("[data-today-view]")).not.toBeNull();
  run("open_stats");
  expect($("[data-stats-page]")).not.toBeNull();
});

it("opens the money page from the palette and from the project header's tools", async () => {
  const store = mount();
  run("open_tokencalc");
  await arrived("[data-money-page] [data-token-calc]");
  click("[data-money-close]");
  expect($("[data-money-page]")).toBeNull();
  click('[data-dir-row="p"]');
  click('[data-proj-seg="board"]');
  click("[data-proj-tools]");
  act(() => [...document.querySelectorAll<HTMLButtonElement>(".qm-menu__item")].find((b) => b.textContent?.startsWith("Смета и учёт часов"))!.click());
  expect(($("[data-money-project]") as HTMLSelectElement).value).toBe("p");
  act(() => {
    const box = $('[data-est-row="a"] [data-est-include]') as HTMLInputElement;
    box.click();
  });
  expect(store.getState().data!.tasks[0]!.billOff).toBe(true);
});
