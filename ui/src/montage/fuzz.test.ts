// @vitest-environment node
// The loader under random input for a fixed time (QN_MONTAGE_FUZZ_MS per
// property: 1 s by default, some thousands of inputs, a long run in make
// fuzz): random JSON values and texts, and a real project mutated field by
// field. It never throws, and what it answers loads again to itself.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { loadProject, projectText } from "./project";

const FUZZ_MS = Number(process.env.QN_MONTAGE_FUZZ_MS) || 1000;
const settings = { interruptAfterTimeLimit: FUZZ_MS, numRuns: Number.MAX_SAFE_INTEGER };

const SAMPLE = {
  v: 3,
  sources: [{ id: "s1", kind: "media", mediaId: "m1", duration: 5, w: 1920, h: 1080, fps: 25, hasAudio: true, interp: { fps: 30, from: { mediaId: "m0" } } }],
  timelines: [
    {
      id: "k",
      name: "Одна",
      tracks: [{ id: "v1", kind: "video" }, { id: "a1", kind: "audio", gain: 2 }],
      clips: [
        { id: "c1", trackId: "v1", sourceId: "s1", in: 0, out: 3, at: 1, z: 0, linkId: "L", marks: [{ u: 1 }], kf: { x: [{ t: 0, v: 1 }] } },
        { id: "c2", trackId: "a1", sourceId: "s1", in: 0, out: 3, at: 1, linkId: "L" },
      ],
      transitions: [{ aId: "c1", bId: "c2", type: "white" }],
      adjust: [{ id: "j", above: "v1", at: 0, out: 2 }],
      markers: [{ t: 2, name: "m" }],
      groups: [{ id: "g", name: "Г" }],
      range: { a: 1, b: 4 },
      bg: "#112233",
    },
  ],
  openComps: ["k"],
  activeId: "k",
};

const KEYS = ["v", "sources", "timelines", "openComps", "activeId", "fps", "w", "h", "id", "name", "tracks", "clips", "transitions", "adjust", "markers",
  "groups", "range", "bg", "kind", "in", "out", "at", "z", "speed", "freeze", "hold", "linkId", "marks", "kf", "gain", "trackId", "aId", "bId", "above", "t", "u"];

/** Sets one field somewhere in the value to an arbitrary JSON value. */
function mutate(value: unknown, path: number[], key: string, replacement: unknown): unknown {
  if (Array.isArray(value)) {
    if (!value.length) return [replacement];
    const i = path[0]! % value.length;
    return value.map((x, j) => (j === i ? mutate(x, path.slice(1), key, replacement) : x));
  }
  if (typeof value === "object" && value !== null) {
    const entries = Object.keys(value);
    if (!path.length || !entries.length) return { ...value, [key]: replacement };
    const k = entries[path[0]! % entries.length]!;
    return { ...value, [k]: mutate((value as Record<string, unknown>)[k], path.slice(1), key, replacement) };
  }
  return replacement;
}

function loadsToItself(input: unknown) {
  const first = loadProject(input);
  expect(first.project.v).toBe(3);
  if (first.readOnly) return;
  const again = loadProject(projectText(first.project));
  expect(again.readOnly).toBe(false);
  expect(projectText(again.project)).toBe(projectText(first.project));
}

describe("loadProject under random input", { timeout: 60_000 }, () => {
  it("never throws on random JSON values and texts", () => {
    fc.assert(
      fc.property(fc.oneof(fc.jsonValue(), fc.json(), fc.string()), (v) => {
        loadsToItself(v);
        loadsToItself(typeof v === "string" ? v : JSON.stringify(v));
      }),
      settings,
    );
  });

  it("never throws on a project mutated field by field", () => {
    fc.assert(
      fc.property(fc.array(fc.nat(), { maxLength: 6 }), fc.constantFrom(...KEYS), fc.jsonValue({ maxDepth: 3 }), (path, key, replacement) => {
        loadsToItself(JSON.stringify(mutate(SAMPLE, path, key, replacement)));
      }),
      settings,
    );
  });
});
