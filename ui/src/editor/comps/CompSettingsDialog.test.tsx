// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { createSession, emptyProject, newComposition } from "../../montage";
import type { EditorPage } from "../editorPages";
import { CompSettingsHost } from "./CompSettingsDialog";
import { closeCompDialog, openCompDialog } from "./compDialog";

const view = mountRoot();
afterEach(() => act(() => closeCompDialog()));

function page(): EditorPage {
  const comp = newComposition({ id: "k", name: "A" });
  const session = createSession({ ...emptyProject(), timelines: [comp], openComps: ["k"], activeId: "k" });
  return { key: "o:p", session, readOnly: false, selection: [], time: 0, listeners: new Set(), seenMedia: new Set(), warned: false, unreadable: false, write: () => undefined } as EditorPage;
}

const key = (el: Element, k: string) => act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

function type(input: HTMLInputElement, value: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("composition settings dialog", () => {
  it("changes nothing before ОК, and Enter in a field takes its value and confirms", () => {
    const p = page();
    view.render(<CompSettingsHost />);
    act(() => openCompDialog(p, "edit"));
    const w = view.host.ownerDocument.querySelector<HTMLInputElement>("[data-comp-w]")!;
    type(w, "1280");
    expect(p.session.project().timelines[0]!.w).toBe(1920);
    key(w, "Enter");
    expect(view.host.ownerDocument.querySelector("[data-comp-dialog]")).toBeNull();
    expect(p.session.project().timelines[0]).toMatchObject({ w: 1280, h: 720 });
  });

  it("Escape closes without a change", () => {
    const p = page();
    view.render(<CompSettingsHost />);
    act(() => openCompDialog(p, "edit"));
    const name = view.host.ownerDocument.querySelector<HTMLInputElement>("[data-comp-name-field]")!;
    type(name, "Новое имя");
    key(name, "Escape");
    expect(view.host.ownerDocument.querySelector("[data-comp-dialog]")).toBeNull();
    expect(p.session.project().timelines[0]!.name).toBe("A");
    expect(p.session.canUndo()).toBe(false);
  });
});
