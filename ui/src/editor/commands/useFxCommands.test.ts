// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { frameZoom } from "./useFxCommands";

describe("the frame zoom key", () => {
  it.each([
    // zoom, visible width, content end → next zoom
    [60, 1000, 20, 600],
    [539.9, 1000, 20, 600],
    [540, 1000, 20, 47],
    [600, 1000, 10, 94],
    [600, 1000, 2000, 0.47],
    // without content: the least zoom
    [600, 1000, 0, 4],
  ])("from %s px/s over %s px with content to %s s", (zoom, width, end, want) => expect(frameZoom(zoom, width, end)).toBeCloseTo(want, 6));
});
