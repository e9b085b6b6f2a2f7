// @vitest-environment node
// Times the normaliser and the split cut on a large generated document;
// prints the figures, asserts only that the split round-trips.
import { expect, it, vi } from "vitest";
import { benchSize } from "../../testing/benchSize";

const stored = new Map<string, string>();
vi.mock("../native/storage", () => ({
  storageApi: {
    writeSplit: async (_index: string, parts: Record<string, string>) => {
      for (const [k, v] of Object.entries(parts)) stored.set(k, v);
      return {};
    },
    readSplit: async (names: string[]) => Object.fromEntries(names.map((n) => [n, stored.get(n)])),
  },
}));

const { normalizeDocument } = await import("./normalize");
const { loadSplit, newSplitCache, saveSplit } = await import("../split");

function rect(i: number) {
  return {
    id: `r${i.toString(36).padStart(6, "0")}`,
    type: "rect",
    x: (i * 37) % 4000,
    y: (i * 91) % 3000,
    w: 120 + (i % 50),
    h: 80 + (i % 30),
    fill: "#7A8FD4",
    stroke: "#222222",
    strokeWidth: 1,
    opacity: 1,
    rotation: 0,
    z: i,
  };
}

function generated(rects: number, perTab: number) {
  const notes = [];
  for (let start = 0, n = 0; start < rects; start += perTab, n++) {
    const items = [];
    for (let i = start; i < Math.min(rects, start + perTab); i++) items.push(rect(i));
    notes.push({ id: `note${n}`, title: `Холст ${n}`, tabs: [{ id: `tab${n}`, name: "Холст", type: "canvas", content: JSON.stringify({ v: 2, items }) }] });
  }
  const tasks = Array.from({ length: 500 }, (_, i) => ({ id: `t${i}`, title: `Задача ${i}`, tabs: [{ id: "tab1", type: "text", pageId: null }] }));
  return { schemaVersion: 19, tasks, notes, settings: {} };
}

const ms = (t0: number) => `${(performance.now() - t0).toFixed(0)} ms`;
const SHAPES = benchSize(100_000, 5_000);
const PER_TAB = benchSize(2_000, 500);

it(`normalises and splits a document of ${SHAPES.toLocaleString("en-US")} shapes`, async () => {
  const text = JSON.stringify(generated(SHAPES, PER_TAB));
  let t0 = performance.now();
  const doc = normalizeDocument(JSON.parse(text));
  const normalise = ms(t0);
  t0 = performance.now();
  const whole = JSON.stringify(doc);
  const wholeTime = ms(t0);
  const cache = newSplitCache();
  t0 = performance.now();
  const first = await saveSplit(doc, cache);
  const firstSplit = ms(t0);
  const edited = { ...doc, settings: { ...doc.settings, theme: "light" } };
  t0 = performance.now();
  const second = await saveSplit(edited, cache);
  const secondSplit = ms(t0);
  console.log(
    `[bench] document ${(text.length / 1e6).toFixed(1)} MB: parse+normalise ${normalise}; whole stringify ${wholeTime} ` +
      `(${(whole.length / 1e6).toFixed(1)} MB); split first save ${firstSplit} (${first.written} of ${first.parts} parts); ` +
      `split after a settings edit ${secondSplit} (${second.written} parts sent)`,
  );
  // 17 MB at the full size: over 160 characters a shape.
  expect(text.length).toBeGreaterThan(SHAPES * 160);
  expect(second.written).toBe(1); // only the settings area changed
  const loaded = await loadSplit(JSON.parse(second.index), newSplitCache());
  expect(loaded.doc).toEqual(edited);
}, 120_000);
