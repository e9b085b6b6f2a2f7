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
  Object.assign(event, { dataTransfer: { getData: (type: string) => data[type] ?? "", files } });
  act(() => void target.dispatchEvent(event));
}

describe("dropping onto the project panel", () => {
  const mounted = mountRoot();

  it.each([
    ["a disk path on a folder", "[data-pp-bin='b1']", { [DISK_PATH_TYPE]: "/in/a.png" }, [], { paths: ["/in/a.png"], bin: "b1" }],
    ["a disk path on the root", "[data-project-panel]", { [DISK_PATH_TYPE]: "/in/a.png" }, [], { paths: ["/in/a.png"], bin: null }],
    ["system files on a folder", "[data-pp-bin='b1']", {}, [new File(["x"], "b.png")], { bin: "b1" }],
  ] as const)("%s imports into it", (_what, selector, data, files, want) => {
    importToProject.mockClear();
    appStore.setState({ data: { ...normalizeDocument({}), units: [unit] } });
    mounted.render(<ProjectPanel unitId="u" />);
    drop(mounted.host.querySelector(selector)!, data, [...files]);
    expect(importToProject).toHaveBeenCalledTimes(1);
    expect((importToProject.mock.calls[0] as unknown[])[1]).toMatchObject(want);
  });
});
