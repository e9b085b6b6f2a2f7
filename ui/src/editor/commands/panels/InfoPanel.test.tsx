import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mountRoot } from "../../../testing/mountRoot";
import { openEditorPage, resetEditorPagesForTests, setSelection } from "../../editorPages";
import { compPoint, InfoPanel } from "./InfoPanel";

afterEach(() => resetEditorPagesForTests());
const view = mountRoot();

describe("the info panel", () => {
  it.each([
    // pointer, frame rect drawn at half size → composition pixels
    [{ x: 110, y: 60 }, { left: 10, top: 10, width: 960, height: 540 }, { x: 200, y: 100 }],
    [{ x: 10, y: 10 }, { left: 10, top: 10, width: 960, height: 540 }, { x: 0, y: 0 }],
    [{ x: 0, y: 0 }, { left: 0, top: 0, width: 0, height: 0 }, null],
  ])("the pointer at %j over %j", (p, rect, want) => expect(compPoint(p.x, p.y, rect, 1920, 1080)).toEqual(want));

  it("shows dashes without a sample and the selected layer's name, else a hint", () => {
    const content = JSON.stringify({ v: 3, timelines: [{ id: "c1", fps: 25, w: 1920, h: 1080, tracks: [{ id: "v1", kind: "video" }], clips: [{ id: "k", trackId: "v1", at: 0, in: 0, out: 2, name: "Фон", gen: { type: "solid" } }] }], activeId: "c1" });
    const page = openEditorPage("u:p", content, () => undefined);
    view.render(<InfoPanel page={page} />);
    const text = (k: string) => view.host.querySelector(`[data-info="${k}"]`)!;
    expect(text("R").textContent).toBe("R: —");
    expect(text("X").textContent).toBe("X: —");
    expect(text("name").getAttribute("title")).toBe("Выделите клип на таймлайне — здесь появятся его свойства.");
    act(() => setSelection(page, ["k"]));
    expect(text("name").textContent).toBe("Фон");
  });
});
