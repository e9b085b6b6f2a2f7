// @vitest-environment jsdom
// The manage area draws itself again only when what it shows changes: a view picked again,
// or a view handing the ids it shows, draws nothing.
import { act, createElement } from "react";
import { beforeEach, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { fakeStore } from "../testing/fakeStore";
import { mountRoot } from "../testing/mountRoot";
import { ManageArea } from "./ManageArea";

// The sidebar is drawn once with every drawing of the area: it counts them.
const drawn = vi.hoisted(() => ({ n: 0 }));
vi.mock("./ManageSidebar", async (real) => {
  const m = await real<typeof import("./ManageSidebar")>();
  return {
    ...m,
    ManageSidebar: (p: Parameters<typeof m.ManageSidebar>[0]) => {
      drawn.n++;
      return createElement(m.ManageSidebar, p);
    },
  };
});

const view = mountRoot();
const openView = (id: string) => act(() => window.dispatchEvent(new CustomEvent("qn-run-command", { detail: { kind: "view", id } })));
const key = (code: string) => act(() => window.dispatchEvent(new KeyboardEvent("keydown", { code, key: code, bubbles: true })));
const selected = () => document.querySelector<HTMLElement>(".qm-kcard--sel")?.dataset.taskId;

beforeEach(() => {
  const tasks = [{ id: "a", title: "Монтаж" }, { id: "b", title: "Съёмка", status: "doing" }];
  view.render(<ManageArea store={fakeStore(normalizeDocument({ schemaVersion: 19, tasks, settings: { wizardDone: true, sounds: false } }))} hidden={false} headSlot={null} frameBusy={false} />);
  openView("view_today");
});

it("draws a view switch once, and the view already shown not at all", () => {
  let before = drawn.n;
  openView("view_board");
  expect(document.querySelector("[data-board-column=todo]")).not.toBeNull();
  expect(drawn.n - before).toBe(1);
  before = drawn.n;
  openView("view_board");
  expect(drawn.n).toBe(before);
});

it("the keys walk the ids the new view shows", () => {
  openView("view_board");
  key("ArrowDown");
  expect(selected()).toBe("a");
  key("ArrowDown");
  expect(selected()).toBe("b");
});
