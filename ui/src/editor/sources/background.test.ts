import { describe, expect, it } from "vitest";
import { createSession, emptyProject, normalizeSource } from "../../montage";
import { withSourceField } from "./background";

describe("background results", () => {
  it("make no undo step and reach the undo and redo states that lack them", () => {
    const src = normalizeSource({ id: "s", kind: "media", mediaId: "m", name: "a.mp4", duration: 3, hasAudio: true, peaksLater: true });
    const session = createSession({ ...emptyProject(), sources: [src] });
    session.commitProject({ ...session.project(), fps: 30 });
    session.commitProject({ ...session.project(), fps: 50 });
    session.undo();
    session.amend((p) => withSourceField(p, "s", "peaks", [0.5]));
    expect(session.project().sources[0]).toMatchObject({ peaks: [0.5] });
    expect(session.project().sources[0]!.peaksLater).toBeUndefined();
    session.undo();
    expect(session.project().fps).toBe(25);
    expect(session.project().sources[0]!.peaks).toEqual([0.5]);
    session.redo();
    session.redo();
    expect(session.project().fps).toBe(50);
    expect(session.project().sources[0]!.peaks).toEqual([0.5]);
    expect(session.canRedo()).toBe(false);
    // A field already set is left alone.
    session.amend((p) => withSourceField(p, "s", "peaks", [0.9]));
    expect(session.project().sources[0]!.peaks).toEqual([0.5]);
  });
});
