// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { PictureOptions, typedSide } from "./PictureOptions";
import { effectiveOptions, defaults, providerById } from "./providers";

const view = mountRoot();
const q = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const all = (sel: string) => [...view.host.querySelectorAll<HTMLElement>(sel)];
const click = (el: Element | null) => act(() => void el!.dispatchEvent(new MouseEvent("click", { bubbles: true })));

function type(sel: string, value: string) {
  const input = q(sel) as HTMLInputElement;
  act(() => {
    input.value = value;
    input.dispatchEvent(new FocusEvent("blur", { bubbles: false }));
    input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
  });
}

describe("a width or height typed by hand", () => {
  it.each([
    ["1000", 1000],
    ["1001", 1000],
    ["100", 256],
    ["5000", 2048],
    ["1003.4", 1000],
    ["1004", 1008],
    ["0", null],
    ["", null],
    ["abc", null],
  ])("%s gives %s", (raw, want) => expect(typedSide(raw)).toBe(want));
});

describe("the picture option panel of a cloud family", () => {
  it("offers the variants, and a variant that needs a reference says so; picking one moves shape and size to what it takes", () => {
    const onPatch = vi.fn();
    view.render(<PictureOptions providerId="cloud-recraft" opts={{ variant: "recraft-v41", size: "2K", shape: "16:9" }} onPatch={onPatch} />);
    expect(all("[data-popt-variant]").map((b) => b.dataset.poptVariant)).toEqual(["recraft-v41", "recraft-styles", "recraft-styles-vector", "recraft-styles-pro-vector"]);
    expect(q('[data-popt-variant="recraft-styles"]')!.title).toContain("Режим работает от эталона");
    expect(q("[data-popt-vector]")!.dataset.poptVector).toBe("off");
    click(q('[data-popt-variant="recraft-styles"]'));
    // Styles has no 2K, so the stored size moves to the one it takes.
    expect(onPatch).toHaveBeenLastCalledWith(expect.objectContaining({ variant: "recraft-styles", size: "1K", shape: "16:9" }));
  });

  it("shows the quality levels in two rows only for a family with levels, and a size row only with more than one size", () => {
    view.render(<PictureOptions providerId="cloud-gpt-image" opts={null} onPatch={() => undefined} />);
    const rows = all("[data-popt-qualities] .qn-popt__line").map((r) => [...r.querySelectorAll<HTMLElement>("[data-popt-quality]")].map((b) => b.dataset.poptQuality));
    expect(rows).toEqual([["low", "medium", "high"], ["xhigh", "max"]]);
    expect(q('[data-popt-quality="medium"]')!.className).toContain("is-on");
    expect(q("[data-popt-sizes]")).not.toBeNull();
    view.render(<PictureOptions providerId="cloud-krea" opts={null} onPatch={() => undefined} />);
    expect(q("[data-popt-qualities]")).toBeNull();
    expect(q("[data-popt-sizes]")).toBeNull();
    expect(q("[data-popt-vector]")).toBeNull();
  });

  it("offers the reset only once an option differs, and the reset stores null", () => {
    const onPatch = vi.fn();
    view.render(<PictureOptions providerId="cloud-gpt-image" opts={null} onPatch={onPatch} />);
    expect(q("[data-popt-reset]")).toBeNull();
    expect(q("[data-popt-count-line]")!.textContent).toBe("одна картинка");
    click(q('[data-popt-count="4"]'));
    expect(onPatch).toHaveBeenLastCalledWith({ count: 4 });
    view.render(<PictureOptions providerId="cloud-gpt-image" opts={{ count: 4 }} onPatch={onPatch} />);
    expect(q("[data-popt-count-line]")!.textContent).toBe("картинок: 4");
    click(q("[data-popt-reset]"));
    expect(onPatch).toHaveBeenLastCalledWith(null);
  });

  it("is read-only without a patch callback", () => {
    view.render(<PictureOptions providerId="cloud-gpt-image" opts={{ count: 2 }} />);
    expect(all("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(q("[data-popt-reset]")).toBeNull();
  });
});

describe("the picture option panel of a local model", () => {
  it("shows a size outside the list as its own, clamps typed sides and warns of a big frame", () => {
    const onPatch = vi.fn();
    view.render(<PictureOptions providerId="z-image-turbo" opts={{ width: 1000, height: 1000 }} onPatch={onPatch} />);
    const frame = q("[data-popt-frame]") as HTMLSelectElement;
    expect(frame.value).toBe("1000x1000");
    expect(frame.selectedOptions[0]!.textContent).toBe("1000 × 1000 · своё");
    expect(q("[data-popt-big]")).toBeNull();
    type("[data-popt-width]", "5000");
    expect(onPatch).toHaveBeenLastCalledWith({ width: 2048, height: 1000 });
    type("[data-popt-height]", "0");
    expect(onPatch).toHaveBeenLastCalledWith({ width: 1000 });
    view.render(<PictureOptions providerId="z-image-turbo" opts={{ width: 1920, height: 1080 }} onPatch={onPatch} />);
    expect((q("[data-popt-frame]") as HTMLSelectElement).selectedOptions[0]!.textContent).toBe("1920 × 1080 · Full HD");
    expect(q("[data-popt-big]")!.textContent).toBe("Кадр большой: счёт займёт минуты.");
    expect(view.host.textContent).toContain("Шагов · умолчание 8");
  });

  it("the steps and guidance it stores reach the run's options", () => {
    const p = providerById("z-image-turbo")!;
    const e = effectiveOptions(defaults(p, "generate"), { steps: 20, guidance: 3.5 });
    expect([e.steps, e.guidance]).toEqual([20, 3.5]);
    // A cloud family has no steps of its own, whatever is stored.
    const cloud = effectiveOptions(defaults(providerById("cloud-gpt-image")!, "generate"), { steps: 20 });
    expect(cloud.steps).toBe(0);
  });
});
