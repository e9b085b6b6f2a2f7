// The canvas document in the real window: a task's canvas page whose text
// is damaged keeps it byte for byte after the document was loaded,
// normalised and saved, while its neighbour loses the inline picture of a
// result; and the alpha masks of items' vector masks, read back as pixels,
// by the web view's blur filter and by the software blur.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, readStoredDoc, storageWith, stretched, suiteProgram, waitFor, waitForBridge } from "../lib/session.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-canvas-document-"));
after(() => rmSync(scratch, { recursive: true, force: true }));


// A board cut short in the middle of a result, so that it holds an inline picture and does not parse.
const BROKEN = '{"v":2,"items":[{"id":"g1","type":"gen","kind":"model","results":[{"src":"local-media://a.png","url":"data:image/png;base64,AAAA"}]},{"id":"r","type":"re';
const EMBEDDED = JSON.stringify({ v: 2, theme: "paper", items: [{ id: "g2", type: "gen", kind: "model", results: [{ id: "x", src: "local-media://b.png", url: "data:image/png;base64,BBBB" }] }] });

const tabOf = (doc, id) => doc.tasks.find((t) => t.id === "t1").tabs.find((x) => x.id === id);

const corners = (x0, y0, x1, y1) => [[x0, y0], [x1, y0], [x1, y1], [x0, y1]].map(([x, y]) => ({ x, y, h1: null, h2: null }));
const rectMask = (box, extra = {}) => ({ id: `m${Math.random().toString(36).slice(2, 8)}`, kind: "rect", nodes: corners(...box), mode: "add", ...extra });
const item = (...masks) => ({ id: "p", type: "img", x: 0, y: 0, w: 100, h: 80, masks });

describe("canvas document", { timeout: 300000 }, () => {
  let program;
  let s;
  let made;
  before(async () => {
    made = storageWith(path.join(scratch, "doc"), {
      schemaVersion: 19,
      projects: [],
      tasks: [{ id: "t1", title: "Раскадровка", tabs: [{ id: "tx", type: "text", content: "" }, { id: "cv1", name: "Холст 1", type: "canvas", content: BROKEN }, { id: "cv2", name: "Холст 2", type: "canvas", content: EMBEDDED }] }],
      notes: [],
      people: [],
      settings: { wizardDone: true },
      workspaces: { active: "manage" },
    });
    program = await suiteProgram({ env: made.env });
    s = program.session;
    await waitForBridge(s);
    await waitFor(s, async () => (await s.findElements(By.css("[data-manage-area]"))).length === 1, "no manage area", BOUND);
  });
  after(async () => {
    await program?.stop();
  });

  test("a damaged canvas page keeps its text byte for byte through the normaliser and the save, and opens read-only", async () => {
    // The neighbour's inline picture makes the store write the normalised document at once.
    await waitFor(s, () => !tabOf(readStoredDoc(made.root), "cv2").content.includes("data:"), "the normalised document was not saved");
    const stored = readStoredDoc(made.root);
    assert.equal(tabOf(stored, "cv1").content, BROKEN);
    assert.deepEqual(JSON.parse(tabOf(stored, "cv2").content), { v: 2, theme: "paper", items: [{ id: "g2", type: "gen", kind: "model", results: [{ id: "x", src: "local-media://b.png" }] }] });
    const inMemory = await pageValue(s, "return window.__qnTest.store.getState().data.tasks.find((t) => t.id === 't1').tabs.find((x) => x.id === 'cv1').content;");
    assert.equal(inMemory, BROKEN);
    const opened = await pageValue(s, "return window.__qnTest.canvas.model.load(arguments[0]);", BROKEN);
    assert.equal(opened.readOnly, true);
    assert.match(opened.warning, /повреждён/);
    assert.deepEqual(await pageValue(s, "return window.__qnTest.canvas.model.load('');"), { doc: { v: 2, items: [] }, readOnly: false, warning: null });
  });

  describe("alpha masks", () => {
    const alpha = async (it, { scale = 1, road } = {}) => {
      const got = await pageValue(s, "return window.__qnTest.canvas.model.maskAlpha(arguments[0], arguments[1], arguments[2]);", it, scale, road ?? null);
      const bytes = Buffer.from(got.rgba, "base64");
      return { w: got.w, h: got.h, bytes, at: (x, y) => bytes[4 * (y * got.w + x) + 3] };
    };

    test("a first subtract mask starts from a full surface and cuts its outline out", async () => {
      const m = await alpha(item(rectMask([20, 20, 80, 60], { mode: "sub" })));
      assert.deepEqual([m.w, m.h], [100, 80]);
      assert.deepEqual([m.at(5, 5), m.at(19, 40), m.at(20, 40), m.at(50, 40), m.at(95, 75)], [255, 255, 0, 0, 255]);
    });

    test("masks combine in list order: add then intersect keeps the common part, add then add the union", async () => {
      const a = rectMask([10, 10, 60, 70]);
      const b = [40, 10, 90, 70];
      const int = await alpha(item(a, rectMask(b, { mode: "int" })));
      assert.deepEqual([int.at(25, 40), int.at(50, 40), int.at(75, 40)], [0, 255, 0]);
      const add = await alpha(item(a, rectMask(b)));
      assert.deepEqual([add.at(25, 40), add.at(50, 40), add.at(75, 40), add.at(95, 40)], [255, 255, 255, 0]);
    });

    test("expansion grows the outline with round corners, or shrinks it", async () => {
      const shrunk = await alpha(item(rectMask([20, 20, 80, 60], { expand: -10 })));
      assert.deepEqual([shrunk.at(25, 40), shrunk.at(31, 40), shrunk.at(69, 40), shrunk.at(75, 40), shrunk.at(50, 25), shrunk.at(50, 31)], [0, 255, 255, 0, 0, 255]);
      const grown = await alpha(item(rectMask([20, 20, 80, 60], { expand: 10 })));
      assert.deepEqual([grown.at(11, 40), grown.at(8, 40), grown.at(50, 11), grown.at(12, 12)], [255, 0, 255, 0]);
    });

    test("feather blurs the edge by half its width, on the grown working surface", async () => {
      const m = await alpha(item(rectMask([20, 20, 80, 60], { feather: 20 })));
      const row = Array.from({ length: 51 }, (_, x) => m.at(x, 40));
      for (let x = 1; x < row.length; x++) assert.ok(row[x] >= row[x - 1], `the edge is not monotonic at ${x}: ${row.join(",")}`);
      assert.ok(Math.abs(row[20] - 128) < 30, `the edge is not half covered: ${row[20]}`);
      assert.ok(row[5] < 40 && row[50] > 200, `the blur reaches too far or too little: ${row[5]}, ${row[50]}`);
    });

    test("invert turns a mask inside out and opacity weakens it", async () => {
      const inverted = await alpha(item(rectMask([20, 20, 80, 60], { invert: true })));
      assert.deepEqual([inverted.at(50, 40), inverted.at(5, 5)], [0, 255]);
      const half = await alpha(item(rectMask([20, 20, 80, 60], { opacity: 50 })));
      assert.ok(Math.abs(half.at(50, 40) - 128) <= 3, `half opacity gives ${half.at(50, 40)}`);
      assert.equal(half.at(5, 5), 0);
      const small = await alpha(item(rectMask([20, 20, 80, 60])), { scale: 0.5 });
      assert.deepEqual([small.w, small.h, small.at(25, 20), small.at(5, 5)], [50, 40, 255, 0]);
    });

    test("the software blur gives the pixels of the web view's filter within a small tolerance", async (t) => {
      const feathered = item(rectMask([20, 20, 80, 60], { feather: 24, expand: 4 }), rectMask([30, 10, 50, 75], { mode: "sub", feather: 6 }));
      const soft = await alpha(feathered, { road: "software" });
      assert.ok(Math.abs(soft.at(16, 40) - 128) < 35, `the software edge is not half covered: ${soft.at(16, 40)}`);
      if (!(await pageValue(s, "return window.__qnTest.canvas.model.filterBlurWorks();"))) {
        const property = await pageValue(s, "return 'filter' in document.createElement('canvas').getContext('2d');");
        t.diagnostic(`the web view's 2D context ${property ? "takes the filter property but does not blur with it" : "has no filter property"}: only the software road ran`);
        return;
      }
      const filtered = await alpha(feathered, { road: "filter" });
      let worst = 0;
      for (let i = 3; i < soft.bytes.length; i += 4) worst = Math.max(worst, Math.abs(soft.bytes[i] - filtered.bytes[i]));
      t.diagnostic(`largest alpha difference between the roads: ${worst}`);
      assert.ok(worst <= 16, `the roads differ by ${worst} of 255`);
    });
  });
});
