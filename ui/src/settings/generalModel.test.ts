import { describe, expect, it, vi } from "vitest";
import type { KestrixDocument } from "../core/model/types";
import { areaThemeOf, withMode } from "./generalModel";
import { applyScale, resetAppliedScaleForTests, scaleText } from "./uiScale";
import { clickVersion } from "./versionClicks";

const doc = (settings: object, active = "manage") =>
  ({ settings, workspaces: { active } }) as unknown as KestrixDocument;
const OFF = { notes: false, canvas: false, edit: false, three: false, review: false };

describe("the mode rule", () => {
  it("design with every area off turns the five on; back to manage leaves them", () => {
    const design = withMode(doc({ appMode: "manage", workspacesEnabled: OFF }), "design");
    expect(design.settings.workspacesEnabled).toEqual({ notes: true, canvas: true, edit: true, three: true, review: true });
    const back = withMode(design, "manage");
    expect(back.settings.workspacesEnabled).toEqual(design.settings.workspacesEnabled);
    expect(back.settings.appMode).toBe("manage");
  });

  it("moves the active area when it is no longer on", () => {
    const on = { ...OFF, edit: true, three: true };
    expect(withMode(doc({ workspacesEnabled: on }, "manage"), "design").workspaces.active).toBe("edit");
    expect(withMode(doc({ workspacesEnabled: on }, "three"), "design").workspaces.active).toBe("three");
    expect(withMode(doc({ appMode: "design", workspacesEnabled: on }, "edit"), "manage").workspaces.active).toBe("edit");
  });
});

it.each([
  ["blue", ""],
  ["light", "light"],
  [undefined, ""],
  ["auto", "auto"],
])("an area theme of %s reads as %j", (value, want) => {
  expect(areaThemeOf({ themeByArea: { three: value } }, "three")).toBe(want);
});

describe("five clicks on the version", () => {
  const run = (times: number[]) => {
    let clicks: number[] = [];
    return times.map((at) => {
      const r = clickVersion(clicks, at);
      clicks = r.clicks;
      return r.reveal;
    });
  };
  it.each([
    [[0, 100, 200, 300], [false, false, false, false]],
    [[0, 100, 200, 300, 1900], [false, false, false, false, true]],
    // The first click falls out of the 2 s window, so the fifth is only the fourth.
    [[0, 500, 1000, 1500, 2100], [false, false, false, false, false]],
    [[0, 500, 1000, 1500, 2100, 2200], [false, false, false, false, false, true]],
    // After a reveal the count starts again.
    [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9], [false, false, false, false, true, false, false, false, false, true]],
  ])("%j", (times, want) => {
    expect(run(times)).toEqual(want);
  });
});

describe("the interface scale", () => {
  it.each([
    [0.33, "50 %"],
    [3, "200 %"],
    [1.13, "115 %"],
    ["1.5", "100 %"],
    [0, "100 %"],
    [Number.NaN, "100 %"],
    [1.1, "110 %"],
  ])("%s shows %s", (value, text) => {
    expect(scaleText(value)).toBe(text);
  });

  it("applies only a change, and a failure is ignored", async () => {
    resetAppliedScaleForTests();
    const call = vi.fn().mockRejectedValue(new Error("not available"));
    applyScale(1.1, call);
    applyScale(1.1, call);
    applyScale(1.12, call);
    applyScale(1.25, call);
    expect(call.mock.calls).toEqual([
      ["plugin:webview|set_webview_zoom", { value: 1.1 }],
      ["plugin:webview|set_webview_zoom", { value: 1.25 }],
    ]);
    await Promise.resolve();
  });
});
