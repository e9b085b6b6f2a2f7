// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { appStore } from "../core/store";
import { mountRoot } from "../testing/mountRoot";

const importToProject = vi.fn(async () => []);
vi.mock("./importToProject", () => ({ importToProject: (...a: unknown[]) => importToProject(...(a as [])) }));

const { ProjectPanel } = await import("./ProjectPanel");
const { DISK_PATH_TYPE } = await import("./explorer");

const unit = { id: "u", name: "Ролик", root: "/w/Ролик", items: [], bins: [{ id: "b1", name: "Съёмка", parent: null }] };

// A drop as the view hands it over: the data by type, and system files.
function drop(target: Element, data: Record<string, string>, files: File[] = []): void {
  const event = new Event("drop", { bubbles: true, cancelable: true });
  Object.assign(event, { dataTransfer: { getData: (type: string) => data[type] ?? "", types: Object.keys(data), files } });
  act(() => void target.dispatchEvent(event));
}

describe("dropping onto the project panel", () => {
  const mounted = mountRoot();

  it.each([
    ["a disk path on a folder", "[data-pp-bin='b1']", { [DISK_PATH_TYPE]: "/in/a.png" }, [], { paths: ["/in/a.png"], bin: "b1" }],
    ["a disk path on the root", "[data-project-panel]", { [DISK_PATH_TYPE]: "/in/a.png" }, [], { paths: ["/in/a.png"], bin: null }],
    ["system files on a folder", "[data-pp-bin='b1']", {}, [new File(["x"], "b.png")], { bin: "b1" }],
    ["a file manager's URI list without files", "[data-pp-bin='b1']", { "text/uri-list": "file:///home/u/%D0%9A%D0%BB%D0%B8%D0%BF.mp4\r\n" }, [], { paths: ["/home/u/Клип.mp4"], bin: "b1" }],
  ] as const)("%s imports into it", (_what, selector, data, files, want) => {
    importToProject.mockClear();
    appStore.setState({ data: { ...normalizeDocument({}), units: [unit] } });
    mounted.render(<ProjectPanel unitId="u" />);
    drop(mounted.host.querySelector(selector)!, data, [...files]);
    expect(importToProject).toHaveBeenCalledTimes(1);
    expect((importToProject.mock.calls[0] as unknown[])[1]).toMatchObject(want);
  });
});

describe("the panel's looks", () => {
  const mounted = mountRoot();
  const click = (el: Element | null, init: MouseEventInit = {}) => act(() => void el!.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init })));
  const drawn = () => [...mounted.host.querySelectorAll("[data-pp-item]")].map((r) => r.getAttribute("data-pp-item"));

  it("draws a window of a long list and selects a range in it", async () => {
    const { getUiPrefs, patchUiPrefs } = await import("../core/settings/ui");
    if (getUiPrefs().projView === "grid") patchUiPrefs({ projView: "list" });
    const many = Array.from({ length: 3000 }, (_, i) => ({ id: `it${String(i).padStart(4, "0")}`, kind: "file", name: `кадр_${String(i).padStart(4, "0")}.png`, media: `m${i}` }));
    appStore.setState({ data: { ...normalizeDocument({}), units: [{ ...unit, bins: [], items: many }] } });
    mounted.render(<ProjectPanel unitId="u" />);
    expect(mounted.host.querySelector("[data-pp-count]")!.getAttribute("data-pp-count")).toBe("3000");
    expect(drawn().length).toBeLessThan(100);
    click(mounted.host.querySelector("[data-pp-item='it0000']"));
    const last = drawn().at(-1)!;
    click(mounted.host.querySelector(`[data-pp-item='${last}']`), { shiftKey: true });
    expect(mounted.host.querySelectorAll(".qn-pp__row--on").length).toBe(drawn().indexOf(last) + 1);
  });

  it("offers the whole library as a second list in the look v1, which takes no drop", () => {
    importToProject.mockClear();
    const media = [{ id: "m1", name: "своё.mp4", homeId: "u" }, { id: "m2", name: "чужое.png", homeId: "other" }];
    appStore.setState({ data: { ...normalizeDocument({}), units: [unit], media } });
    mounted.render(<ProjectPanel unitId="u" look="v1" />);
    expect(drawn()).toEqual(["m1"]);
    click(mounted.host.querySelector("[data-pp-source-tab='library']"));
    expect(drawn()).toEqual(["m1", "m2"]);
    drop(mounted.host.querySelector("[data-project-panel]")!, { [DISK_PATH_TYPE]: "/in/a.png" });
    expect(importToProject).not.toHaveBeenCalled();
    mounted.render(<ProjectPanel unitId="u" />);
    expect(mounted.host.querySelector("[data-pp-source-tab]")).toBeNull();
  });

  it("switches to tiles and keeps the choice", async () => {
    const { getUiPrefs } = await import("../core/settings/ui");
    appStore.setState({ data: { ...normalizeDocument({}), units: [{ ...unit, items: [{ id: "f", kind: "file", name: "a.png", media: "m" }] }] } });
    mounted.render(<ProjectPanel unitId="u" />);
    click(mounted.host.querySelector("[data-pp-view-toggle='grid']"));
    expect(getUiPrefs().projView).toBe("grid");
    expect(mounted.host.querySelector("[data-pp-view='grid'] .qn-pp__tile[data-pp-item='f']")).not.toBeNull();
    expect(mounted.host.querySelector(".qn-pp__tile[data-pp-bin='b1']")).not.toBeNull();
    click(mounted.host.querySelector("[data-pp-view-toggle='list']"));
    expect(getUiPrefs().projView).toBe("list");
  });
});
