// @vitest-environment node
// The entry loads outside a page and carries the names later parts and the checks use.
import { expect, it } from "vitest";
import * as montage from "./index";

it("exports the model, the operations and the session without a page", () => {
  const names = ["loadProject", "projectText", "workingTimeline", "writeBack", "clipLength", "clipEnd", "clipHandles", "clipLevel", "fillRanks", "layoutLanes",
    "normalizeTimeline", "timeThreshold", "snapTimes", "snapScrub", "snapBox", "splitClips", "trimClipEdge", "deleteSelection", "addTransition", "moveClips",
    "pasteClips", "precompose", "decompose", "createSession"];
  for (const name of names) expect(typeof (montage as Record<string, unknown>)[name], name).toBe("function");
  const s = montage.createSession(montage.loadProject("").project);
  expect(s.timeline().tracks).toHaveLength(6);
});
