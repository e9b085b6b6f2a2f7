// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import type { TimelineClip } from "../../../montage/clip";
import { setMontageSource, type Montage } from "../../../montage/composition";
import { clearReferenceBuffer, copyAsReference } from "../../../montage/params/links/links";
import { LinksMenu } from "./LinksMenu";
import { PanelView } from "./PanelView";

const view = mountRoot();
afterEach(() => {
  clearReferenceBuffer();
  setMontageSource(undefined);
});

const clip = (id: string, over: Partial<TimelineClip> = {}): TimelineClip => ({ id, name: id, at: 0, in: 0, out: 10, ...over });
const A = clip("A", { x: 12, opacity: 0.5, effects: [{ id: "s1", type: "xslider", v: 3 }] });
const panel = clip("K", {
  gen: { type: "ctrl" },
  ctrl: [
    { id: "e1", compId: "m", clipId: "A", param: "x" },
    { id: "e2", compId: "m", clipId: "A", fx: "s1" },
    { id: "e3", compId: "m", clipId: "gone", param: "x" },
  ],
});
const montage: Montage = { comps: [{ id: "m", clips: [A, panel] }] };

const titles = () => [...view.host.querySelectorAll(".qn-panel-title")].map((e) => e.textContent);

describe("PanelView", () => {
  it("shows, edits, reorders and removes sections", () => {
    const onPanel = vi.fn();
    const onSource = vi.fn();
    view.render(<PanelView montage={montage} panelCompId="m" panel={panel} time={0} onPanelPatch={onPanel} onSourcePatch={onSource} />);
    expect(titles()).toEqual(["A → Позиция X", "A → Управление ползунком", "параметр больше не существует"]);
    const x = view.host.querySelector('input[aria-label="Позиция X"]') as HTMLInputElement;
    expect(x.value).toBe("12");
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(x, "40");
      x.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(onSource).toHaveBeenLastCalledWith("m", "A", { x: 40 });

    const handle = view.host.querySelector('[data-section="e3"] .qn-panel-handle')!;
    act(() => void handle.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })));
    act(() => void view.host.querySelector('[data-section="e1"] .qn-panel-title')!.dispatchEvent(new MouseEvent("pointerup", { bubbles: true })));
    expect(onPanel.mock.lastCall?.[0].ctrl.map((e: { id: string }) => e.id)).toEqual(["e3", "e1", "e2"]);

    act(() => (view.host.querySelector('[data-section="e2"] button[title="Убрать с пульта"]') as HTMLButtonElement).click());
    expect(onPanel.mock.lastCall?.[0].ctrl.map((e: { id: string }) => e.id)).toEqual(["e1", "e3"]);
  });

  it("adds the buffered reference, naming it on the button", () => {
    const onPanel = vi.fn();
    view.render(<PanelView montage={montage} panelCompId="m" panel={panel} time={0} onPanelPatch={onPanel} onSourcePatch={() => {}} />);
    const button = view.host.querySelector(".qn-panel-paste") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("Сначала «Копировать как ссылку» на нужном параметре");
    act(() => void copyAsReference("m", A, "opacity"));
    expect(button.textContent).toBe("⎘ Вставить ссылку — A → Прозрачность");
    act(() => button.click());
    expect(onPanel.mock.lastCall?.[0].ctrl.at(-1)).toMatchObject({ compId: "m", clipId: "A", param: "opacity" });
  });
});

describe("LinksMenu", () => {
  it("gives the reason a paste is refused and breaks a link", () => {
    setMontageSource({ openMontage: () => montage });
    const onPatch = vi.fn();
    const linked = { ...A, plink: { xy: { compId: "m", clipId: "K", param: "xy" } } };
    view.render(<LinksMenu compId="m" clip={linked} param="x" montage={montage} onPatch={onPatch} onAddToPanel={() => {}} onClose={() => {}} />);
    const items = [...view.host.querySelectorAll(".qn-links-item")] as HTMLButtonElement[];
    const paste = items.find((b) => b.textContent?.startsWith("Вставить ссылку"))!;
    expect(paste.disabled).toBe(true);
    expect(paste.title).toBe("Сначала «Копировать как ссылку»");
    expect(view.host.textContent).toContain("связан");
    expect(view.host.textContent).toContain("разрыв ничего не переносит");
    act(() => items.find((b) => b.textContent === "Разорвать ссылку")!.click());
    expect(onPatch).toHaveBeenCalledWith({ plink: null });
    expect(items.find((b) => b.textContent === "KКомпозиция")).toBeDefined();
  });

  it("is disabled for panels when the montage has none", () => {
    view.render(<LinksMenu compId="m" clip={A} param="x" montage={{ comps: [] }} onPatch={() => {}} onAddToPanel={() => {}} onClose={() => {}} />);
    expect(view.host.textContent).toContain("нет ни одной «Контрольной панели»");
  });
});
