// @vitest-environment jsdom
import { act, useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { defaultDocument } from "../../core/model/defaults";
import type { Area, KestrixDocument } from "../../core/model/types";
import { createAppStore, type AppStore } from "../../core/store/appStore";
import { AppRoot } from "./AppRoot";

vi.mock("../gates/reactions", () => ({ installReactions: () => () => undefined }));

let store: AppStore;
let broken: Set<Area>;
let mounts: Record<string, number>;

function Probe({ area }: { area: Area }) {
  useEffect(() => {
    mounts[area] = (mounts[area] ?? 0) + 1;
  }, [area]);
  if (broken.has(area)) throw new Error(`${area} fell over`);
  return <p data-probe={area}>{area} works</p>;
}

function docWith(change: (d: KestrixDocument) => void): KestrixDocument {
  const doc = defaultDocument();
  doc.settings.wizardDone = true;
  doc.settings.ui = { lang: "ru" };
  doc.tasks = [{ id: "t1", title: "Смета" }, { id: "t2", title: "Бриф" }];
  doc.workspaces.docs.tabs = [
    { id: "a", kind: "task", objectId: "t1", pageTabId: null },
    { id: "b", kind: "task", objectId: "t2", pageTabId: null },
  ];
  doc.workspaces.docs.activeTabId = "a";
  change(doc);
  return doc;
}

function mount(doc: KestrixDocument) {
  store = createAppStore();
  vi.spyOn(store.getState(), "persist");
  store.setState({ data: doc, persist: (d: KestrixDocument) => store.setState({ data: d }) });
  view.render(<AppRoot store={store} root="/s" renderArea={(area) => <Probe area={area} />} />);
}

const press = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));
const q = (sel: string) => view.host.querySelector(sel);
const active = () => store.getState().data!.workspaces.active;

beforeEach(() => {
  broken = new Set();
  mounts = {};
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});
const view = mountRoot();

describe("area switching", () => {
  it("hides the switcher with one area, and Alt+2 then does nothing", () => {
    mount(docWith((d) => (d.settings.workspacesEnabled = { notes: false, canvas: false, edit: false, three: false, review: false })));
    expect(q("[data-area-plate]")).toBeNull();
    press({ code: "Digit2", key: "2", altKey: true });
    expect(active()).toBe("manage");
  });

  it("Alt+digit picks the Nth enabled area; the manage area stays mounted but hidden", () => {
    mount(docWith((d) => (d.settings.workspacesEnabled = { notes: false, canvas: true, edit: false, three: false, review: true })));
    expect([...view.host.querySelectorAll("[data-area-btn]")].map((b) => b.getAttribute("data-area-btn"))).toEqual(["manage", "canvas", "review"]);
    press({ code: "Digit3", key: "3", altKey: true });
    expect(active()).toBe("review");
    expect(q('[data-area="manage"]')!.hasAttribute("hidden")).toBe(true);
    expect(q('[data-probe="manage"]')).not.toBeNull();
    press({ code: "Digit2", key: "2", altKey: true, shiftKey: true });
    expect(active()).toBe("review");
    press({ code: "Digit1", key: "1", altKey: true });
    expect(mounts.manage).toBe(1);
  });

  it("writes the first enabled area back when the stored one is switched off", () => {
    mount(docWith((d) => {
      d.settings.appMode = "design";
      d.workspaces.active = "manage";
    }));
    expect(active()).toBe("notes");
  });
});

describe("tabs", () => {
  it("closes a tab, and the undo key right after brings it back in its place", () => {
    mount(docWith((d) => (d.workspaces.active = "canvas")));
    act(() => (q('[data-tab-close="a"]') as HTMLElement).click());
    expect(store.getState().data!.workspaces.docs.tabs.map((x) => x.id)).not.toContain("a");
    press({ code: "KeyZ", key: "z", ctrlKey: true });
    const tabs = store.getState().data!.workspaces.docs.tabs.filter((x) => x.kind !== "overview");
    expect(tabs.map((x) => x.id)).toEqual(["a", "b"]);
  });

  it("a pointer press between closing and undo forgets the restore", () => {
    mount(docWith((d) => (d.workspaces.active = "canvas")));
    act(() => (q('[data-tab-close="a"]') as HTMLElement).click());
    act(() => void window.dispatchEvent(new Event("pointerdown")));
    press({ code: "KeyZ", key: "z", ctrlKey: true });
    expect(store.getState().data!.workspaces.docs.tabs.map((x) => x.id)).not.toContain("a");
  });

  it("a bare digit selects the Nth shown tab outside the manage area", () => {
    mount(docWith((d) => (d.workspaces.active = "edit")));
    press({ code: "Digit2", key: "2" });
    expect(store.getState().data!.workspaces.docs.activeTabId).toBe("b");
  });
});

describe("crash boundaries", () => {
  it("a crash in one area leaves the manage area working, and trying again remounts it", () => {
    broken.add("edit");
    mount(docWith((d) => (d.workspaces.active = "edit")));
    expect(q('[data-crash="edit"]')!.textContent).toContain("Область «Монтаж» столкнулась с ошибкой");
    expect(q('[data-crash="edit"]')!.textContent).toContain("edit fell over");
    broken.delete("edit");
    const retry = [...view.host.querySelectorAll('[data-crash="edit"] button')].find((b) => b.textContent === "Попробовать снова") as HTMLElement;
    act(() => retry.click());
    expect(q('[data-probe="edit"]')).not.toBeNull();
    expect(active()).toBe("edit");
    press({ code: "Digit1", key: "1", altKey: true });
    expect(q('[data-area="manage"]')!.hasAttribute("hidden")).toBe(false);
    expect(q('[data-probe="manage"]')).not.toBeNull();
  });

  it("the escape button leaves a crashed area for the manage area", () => {
    broken.add("canvas");
    mount(docWith((d) => (d.workspaces.active = "canvas")));
    const out = [...view.host.querySelectorAll('[data-crash="canvas"] button')].find((b) => b.textContent === "В Менеджмент") as HTMLElement;
    act(() => out.click());
    expect(active()).toBe("manage");
  });
});
