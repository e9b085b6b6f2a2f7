import { describe, expect, it } from "vitest";
import { normalizeComposition, type Composition } from "../../montage";
import { groupAsClip, patchGroup, shownClip } from "./groupFrame";

const comp = (group: object = {}) =>
  ({
    ...normalizeComposition({ id: "c", w: 1920, h: 1080, fps: 25, tracks: [{ id: "v1", kind: "video" }], clips: [] }, 0),
    groups: [{ id: "g", name: "Группа", color: null, ...group }],
    clips: [
      { id: "a", trackId: "v1", at: 0, in: 0, out: 4, speed: 1, groupId: "g", scale: 0.25, x: -600, y: 0 },
      { id: "b", trackId: "v1", at: 0, in: 0, out: 4, speed: 1, groupId: "g", scale: 0.25, x: 600, y: 300 },
    ],
  }) as unknown as Composition;

describe("group frame", () => {
  it("boxes the members' own placed boxes", () => {
    const g = groupAsClip(comp(), comp().groups![0]!, 1)!;
    expect(g.gen?.box).toMatchObject({ x: 720 - 600, y: 405, w: 1200 + 480, h: 300 + 270 });
  });

  it("puts a move on the group's transform, and its members show moved and turned with it", () => {
    const moved = patchGroup(comp(), "g", { x: 50, y: -20 }, 1);
    expect(moved.groups![0]).toMatchObject({ x: 50, y: -20 });
    expect(moved.clips).toEqual(comp().clips);
    const a = shownClip(moved, moved.clips[0]!, 1);
    expect([a.x, a.y]).toEqual([-550, -20]);
    const turned = shownClip(comp({ rot: 90 }), comp().clips[1]!, 1);
    expect([Math.round(turned.x!), Math.round(turned.y!), turned.rot]).toEqual([-300, 600, 90]);
  });

  it("leaves an unknown group alone", () => {
    const c = comp();
    expect(patchGroup(c, "nope", { x: 5 }, 1)).toBe(c);
  });
});
