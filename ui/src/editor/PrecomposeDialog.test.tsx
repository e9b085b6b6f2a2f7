// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests } from "./editorPages";
import { askPrecompose, PrecomposeDialog } from "./PrecomposeDialog";

afterEach(() => resetEditorPagesForTests());
const view = mountRoot();

const TEXT = JSON.stringify({
  v: 3,
  sources: [{ id: "s", name: "Пляж", duration: 10, hasVideo: true }],
  timelines: [{ id: "k", name: "Главная", tracks: [{ id: "v1" }, { id: "a1", kind: "audio" }], clips: [{ id: "c", trackId: "v1", sourceId: "s", at: 2, out: 3 }, { id: "d", trackId: "v1", at: 6, out: 1, gen: { type: "solid" } }] }],
});
const q = (sel: string) => document.body.querySelector<HTMLInputElement>(sel)!;

describe("the dialog «Новая композиция»", () => {
  it("offers the name and the options for one clip; confirming precomposes and opens the new composition", () => {
    const page = openEditorPage("o:p", TEXT, () => undefined);
    page.selection = ["c"];
    view.render(<PrecomposeDialog />);
    act(() => void askPrecompose(page));
    expect(q("[data-precomp-name]").value).toBe("Пляж Comp 1");
    expect(q("[data-precomp-keep]").disabled).toBe(false);
    expect(q("[data-precomp-trim]").checked).toBe(true);
    act(() => q("[data-precomp-open]").click());
    act(() => q("[data-precomp-ok]").click());
    const project = page.session.project();
    const made = project.timelines.find((c) => c.name === "Пляж Comp 1")!;
    expect(made.precomp).toBe(true);
    expect(project.activeId).toBe(made.id);
    expect(page.selection).toEqual([]);
    expect(page.time).toBe(0);
    expect(q("[data-precomp-name]")).toBeNull();
  });

  it("keeps the attributes choice for single clips only, and Escape changes nothing", () => {
    const page = openEditorPage("o:p", TEXT, () => undefined);
    page.selection = ["c", "d"];
    view.render(<PrecomposeDialog />);
    act(() => void askPrecompose(page));
    expect(q("[data-precomp-keep]").disabled).toBe(true);
    act(() => void q("[data-precomp-name]").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(q("[data-precomp-name]")).toBeNull();
    expect(page.session.project().timelines).toHaveLength(1);
    expect(askPrecompose({ ...page, selection: [] })).toBe(false);
  });
});
