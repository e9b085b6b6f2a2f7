import { describe, expect, it } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import { appStore } from "../../core/store";
import { rehomeRow } from "./sourceOf";

describe("a row used by another object's editor", () => {
  it.each([
    ["another object's row moves home", { id: "m", homeId: "u2" }, "u1", true, "u1"],
    ["the object's own row stays", { id: "m", homeId: "u1" }, "u1", false, "u1"],
    ["a row with no home stays so", { id: "m" }, "u1", false, undefined],
    ["no edited object changes nothing", { id: "m", homeId: "u2" }, null, false, "u2"],
  ])("%s", (_what, row, objectId, moved, home) => {
    appStore.setState({ data: { ...normalizeDocument({}), media: [row, { id: "other", homeId: "u2" }] } });
    expect(rehomeRow("m", objectId)).toBe(moved);
    const media = appStore.getState().data!.media;
    expect(media.find((m) => m.id === "m")!.homeId).toBe(home);
    expect(media.find((m) => m.id === "other")!.homeId).toBe("u2");
  });
});
