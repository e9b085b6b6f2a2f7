// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { Rec, WorkspaceTab } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import type { PageCallbacks } from "../../frame/root/usePageCallbacks";
import { Editor } from "../Editor";
import { resetEditorPagesForTests } from "../editorPages";
import { dockMessages } from "./messages";

// jsdom has no ResizeObserver; the dock only needs it to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

afterEach(() => resetEditorPagesForTests());
const view = mountRoot();

const PAGE = JSON.stringify({ fps: 30, w: 1280, h: 720, tracks: [{ id: "t", kind: "video" }], clips: [{ id: "c", trackId: "t", out: 4 }] });
const callbacks = { saveContent: () => undefined, select: () => undefined, rename: () => undefined, deletePage: () => undefined } as unknown as PageCallbacks;

function renderEditor() {
  const unit: Rec = { id: "u1", name: "Задача", areas: { edit: true }, tabs: [{ id: "p1", name: "Монтаж 1", type: "edit", content: PAGE }] };
  const tab: WorkspaceTab = { id: "tab1", kind: "unit", objectId: "u1", pageTabId: null };
  view.render(<Editor doc={{ ...defaultDocument(), units: [unit] }} tab={tab} callbacks={callbacks} />);
}

const liveText = () => [...view.host.querySelectorAll(".dv-live-region, .dv-live-region-assertive")].map((r) => r.textContent ?? "").join("|");
const click = (css: string) => act(() => (view.host.querySelector(css) as HTMLElement).click());

describe("what the dock says", () => {
  it.each([
    ["mixer", "Панель «Микшер» открыта"],
    ["renderQueue", "Панель «Очередь рендеринга» открыта"],
  ])("opening %s is told in Russian", (id, said) => {
    renderEditor();
    click('[data-dock-menu-button="panels"]');
    click(`[data-dock-menu="panels"] [data-dock-item="${id}"]`);
    expect(liveText()).toContain(said);
    expect(liveText()).not.toMatch(/opened|closed/);
  });

  it("closing a panel is told in Russian, and no close button is named in English", () => {
    renderEditor();
    click('[data-dock-menu-button="panels"]');
    click('[data-dock-menu="panels"] [data-dock-item="timeline"]');
    expect(liveText()).toContain("Панель «Таймлайн» закрыта");
    const labels = [...view.host.querySelectorAll("[data-dock] [aria-label]")].map((e) => e.getAttribute("aria-label") ?? "");
    expect(labels.filter((l) => /\bClose\b/.test(l))).toEqual([]);
  });

  it("every sentence comes from the dictionary, none is left in the library's English", () => {
    const m = dockMessages();
    const said = [
      m.panelOpened("Проект"),
      m.panelClosed("Проект"),
      m.groupMaximized("Проект"),
      m.groupRestored("Проект"),
      m.groupFloated("Проект"),
      m.groupDocked("Проект"),
      m.groupPoppedOut("Проект"),
      m.closeTab("Проект"),
      m.closeTabPlain(),
      m.movePickTarget("Проект", "Таймлайн", 2, 5),
      ...(["top", "bottom", "left", "right", "center"] as const).flatMap((p) => [m.movePickEdge(p, "Таймлайн"), m.moveCommitted("Проект", "Таймлайн", p)]),
      m.moveCancelled(),
      m.moveNotAllowed(),
      m.moveFloated("Проект"),
    ];
    for (const text of said) {
      expect(text).not.toMatch(/editor\.dock|\{v\d\}/);
      // Key names aside, nothing in Latin letters.
      expect(text.replace(/\b(Enter|Escape)\b/g, "")).not.toMatch(/[A-Za-z]/);
    }
    expect(m.moveCommitted("Проект", "Таймлайн", "center")).toBe("«Проект»: вкладкой в «Таймлайн».");
  });
});
