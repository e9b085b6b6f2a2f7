// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { appStore } from "../core/store";
import { mountRoot } from "../testing/mountRoot";

vi.mock("../core/bridge", () => ({ invoke: async () => null, listen: () => Promise.resolve(() => undefined) }));

const { MoreMenu } = await import("./MoreMenu");
const { openEditorPage, resetEditorPagesForTests } = await import("./editorPages");

afterEach(() => resetEditorPagesForTests());
const view = mountRoot();
const CONTENT = JSON.stringify({ v: 3, timelines: [{ id: "c1", name: "Сцена", fps: 25, w: 1920, h: 1080, tracks: [], clips: [] }], activeId: "c1" });

describe("the editor's more menu", () => {
  it("opens the object's project settings", () => {
    openEditorPage("u1:p1", CONTENT, () => undefined);
    appStore.setState({ data: { ...normalizeDocument({}), units: [{ id: "u1", name: "Задача", items: [], bins: [], tabs: [{ id: "p1", type: "edit", content: CONTENT }] }] } });
    view.render(<MoreMenu pageKey="u1:p1" />);
    act(() => view.host.querySelector<HTMLButtonElement>("[data-editor-more]")!.click());
    const entry = view.host.querySelector<HTMLButtonElement>("[data-menu-item='project-settings']")!;
    expect(entry.textContent).toBe("Настройки проекта: оригиналы или ярлыки, папка, размер, пропавшие файлы");
    act(() => entry.click());
    expect(document.querySelector("[data-project-settings='u1']")).not.toBeNull();
  });

  it("opens them when the composition-mode command asks for its own page only", async () => {
    const { PROJECT_SETTINGS_EVENT } = await import("./commands/appCommands");
    openEditorPage("u1:p1", CONTENT, () => undefined);
    appStore.setState({ data: { ...normalizeDocument({}), units: [{ id: "u1", name: "Задача", items: [], bins: [], tabs: [{ id: "p1", type: "edit", content: CONTENT }] }] } });
    view.render(<MoreMenu pageKey="u1:p1" />);
    const ask = (pageKey: string) => act(() => void window.dispatchEvent(new CustomEvent(PROJECT_SETTINGS_EVENT, { detail: { pageKey } })));
    ask("u2:p1");
    expect(document.querySelector("[data-project-settings]")).toBeNull();
    ask("u1:p1");
    expect(document.querySelector("[data-project-settings='u1']")).not.toBeNull();
  });
});
