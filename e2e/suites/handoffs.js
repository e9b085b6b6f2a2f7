// Hand-offs between areas in the real window: a canvas frame sent from its
// menu to the editor as a composition, its report of what did not carry
// over, the frame unlinked again, two frames sent to review as one
// still-image session, and review minutes booked to a chosen task.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { pageValue, readStoredDoc, storageWith, stretched, suiteProgram, waitFor, waitForBridge } from "../lib/session.js";
import { unitOnDisk } from "../lib/units.js";
import { findWindow, geometry, pointer, xdotool } from "../lib/x11.js";

// Generous: a busy machine takes seconds over what a quiet one does at once.
const BOUND = stretched(60000);

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-handoffs-"));
after(() => rmSync(scratch, { recursive: true, force: true }));


const frame = (id, x, name) => ({ id, type: "frame", name, x, y: 0, w: 640, h: 360 });
const BOARD = JSON.stringify({
  v: 2,
  items: [
    frame("f1", 0, "Обложка"),
    { id: "r1", type: "rect", parentId: "f1", x: 20, y: 20, w: 200, h: 100, fill: { color: "#ff0000", opacity: 1 } },
    { id: "t1x", type: "text", parentId: "f1", x: 40, y: 200, w: 300, h: 40, text: "Заголовок", size: 32 },
    { id: "p1", type: "img", parentId: "f1", x: 300, y: 100, w: 160, h: 90, src: "library://m1" },
    frame("f2", 1000, "Второй"),
    { id: "p2", type: "img", parentId: "f2", x: 1020, y: 20, w: 100, h: 100, src: "library://m1", pictureFit: "crop", cropW: 150, cropH: 150 },
    { id: "a2", type: "arrow", parentId: "f2", x: 1200, y: 50, w: 200, h: 10 },
    // Clear of the page bar that lies over the board's top-left corner.
  ].map((i) => ({ ...i, x: i.x + 120, y: i.y + 160 })),
});

const task = (doc) => doc.tasks.find((t) => t.id === "t1");
const pageOf = (doc, id) => task(doc).tabs.find((x) => x.id === id);
const boardItem = (doc, id) => JSON.parse(pageOf(doc, "cv").content).items.find((i) => i.id === id);
const editPage = (doc) => task(doc).tabs.find((x) => x.type === "edit");
const montage = (doc) => JSON.parse(editPage(doc).content);

describe("hand-offs between areas", { timeout: 300000 }, () => {
  let program;
  let s;
  let made;
  let win;
  const hook = (name, arg) => pageValue(s, `return window.__qnTest.handoffs.${name}(arguments[0]);`, arg);
  before(async () => {
    // A work whose 3D page shows the project panel, listing the work's edit page as a composition.
    const unit = unitOnDisk(path.join(scratch, "work"), {
      id: "u1",
      name: "Ролик",
      three: [{ id: "s1", name: "Сцена 1", type: "three", content: JSON.stringify({ v: 1, objects: [], activeId: null }) }],
      edit: [{ id: "e1", name: "Финал", type: "edit", content: "" }],
    });
    made = storageWith(path.join(scratch, "doc"), {
      schemaVersion: 19,
      projects: [],
      tasks: [
        { id: "t1", title: "Раскадровка", tabs: [{ id: "cv", name: "Холст 1", type: "canvas", content: BOARD }] },
        { id: "t2", title: "Монтаж ролика", tabs: [] },
      ],
      media: [{ id: "m1", projectId: "t1", ownerId: null, homeId: "t1", name: "pic.png", type: "png", size: 10, at: "2026-01-01T00:00:00Z", thumb: null }],
      units: [unit],
      notes: [],
      people: [],
      settings: { wizardDone: true },
      workspaces: { active: "canvas", docs: { tabs: [{ id: "w1", kind: "task", objectId: "t1", pageTabId: "cv" }, { id: "w2", kind: "unit", objectId: "u1", pageTabId: "s1" }], activeTabId: "w1" } },
    });
    program = await suiteProgram({ env: made.env });
    s = program.session;
    await waitForBridge(s);
    await waitFor(s, async () => (await s.findElements(By.css("[data-title='f1']"))).length === 1, "no frame on the board", BOUND);
    win = await findWindow(program.pid(), "^QN Veduzade$");
  });
  after(async () => {
    await program?.stop();
  });

  /** The middle of the element a selector finds, on the screen, for the pointer; found and measured at once. */
  const onScreen = async (selector) => {
    const r = await s.executeScript("const el = document.querySelector(arguments[0]); if (!el) return null; const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2, k: window.devicePixelRatio };", selector);
    assert.ok(r, `nothing on the screen for ${selector}`);
    const g = geometry(win);
    return { x: g.x + r.x * r.k, y: g.y + r.y * r.k };
  };

  test("«Отправить в монтаж» from the frame's menu makes Монтаж 1 with a composition of its size and three layers, and the editor shows it", async () => {
    const at = await onScreen("[data-title='f1']");
    pointer.moveTo(at.x, at.y);
    xdotool("click", 3);
    // The item menu holds the board's commands too; of the hand-offs, only the sending.
    const handoffs = "[data-item-menu='f1'] :is([data-menu-entry='sendEdit'], [data-menu-entry='openEdit'], [data-menu-entry='unlinkEdit'])";
    await waitFor(s, async () => (await s.findElements(By.css(handoffs))).length === 1, "no item menu on the frame");
    const entry = await s.findElement(By.css("[data-item-menu='f1'] [data-menu-entry='sendEdit']"));
    assert.equal(await entry.getText(), "Отправить в монтаж");
    await pointer.clickAt(await onScreen("[data-item-menu='f1'] [data-menu-entry='sendEdit']"));
    await waitFor(s, () => !!editPage(readStoredDoc(made.root))?.content, "the edit page is not written");
    const doc = readStoredDoc(made.root);
    const ed = editPage(doc);
    assert.equal(ed.name, "Монтаж 1");
    const m = montage(doc);
    const comp = m.timelines.find((c) => c.id === m.activeId);
    assert.deepEqual([comp.name, comp.w, comp.h, comp.clips.length], ["Обложка", 640, 360, 3]);
    assert.deepEqual(comp.cref, { pageId: "cv", frameId: "f1" });
    assert.deepEqual(boardItem(doc, "f1").editComp, { pageId: ed.id, compId: comp.id });
    assert.equal(doc.workspaces.active, "edit");
    await waitFor(s, async () => (await s.findElements(By.css(`[data-comp-tab="${comp.id}"][data-active]`))).length === 1, "the editor does not show the composition");
    await waitFor(s, async () => /«Обложка» отправлен в монтаж/.test(await s.findElement(By.css("[data-notice-kind='ok']")).getText()), "no ok notice");
  });

  test("the report names what did not carry over: a cropped picture and an arrow", async () => {
    await hook("sendFrameToEdit", { kind: "task", objectId: "t1", pageId: "cv", itemId: "f2" });
    const text = await s.findElement(By.css("[data-notice-kind='warn']")).getText();
    assert.match(text, /не перенеслось/);
    assert.match(text, /кадрирование картинки: 1/);
    assert.match(text, /наконечник стрелки: 1/);
    const doc = readStoredDoc(made.root);
    assert.equal(task(doc).tabs.filter((x) => x.type === "edit").length, 1);
    assert.equal(montage(doc).timelines.length, 2);
  });

  test("«Отвязать от анимации» from the linked frame's menu removes both links", async () => {
    await pointer.clickAt(await onScreen("[data-area-btn='canvas']"));
    await waitFor(s, async () => (await s.findElements(By.css("[data-title='f1']"))).length === 1, "the board is not back");
    const at = await onScreen("[data-title='f1']");
    pointer.moveTo(at.x, at.y);
    xdotool("click", 3);
    const handoffs = "[data-item-menu='f1'] :is([data-menu-entry='sendEdit'], [data-menu-entry='openEdit'], [data-menu-entry='unlinkEdit'])";
    await waitFor(s, async () => (await s.findElements(By.css(handoffs))).length === 2, "no menu of a linked frame");
    assert.equal(await s.findElement(By.css("[data-item-menu='f1'] [data-menu-entry='openEdit']")).getText(), "Открыть в монтаже");
    await pointer.clickAt(await onScreen("[data-item-menu='f1'] [data-menu-entry='unlinkEdit']"));
    await waitFor(s, () => boardItem(readStoredDoc(made.root), "f1").editComp === undefined, "the frame keeps its link");
    const doc = readStoredDoc(made.root);
    assert.equal(boardItem(doc, "f1").editComp, undefined);
    const comp = montage(doc).timelines.find((c) => c.name === "Обложка");
    assert.equal(comp.cref, null);
    assert.ok(comp.clips.every((c) => !c.cref));
  });

  test("two frames sent to review make one still-image session with two versions, and the review area is active", async () => {
    const shots = [
      { src: "local-media://shot1.png", w: 640, h: 360, name: "Обложка" },
      { src: "local-media://shot2.png", w: 640, h: 360, name: "Второй" },
    ];
    const id = await hook("sendToReview", { kind: "task", objectId: "t1", pageId: "cv", itemIds: ["f1", "f2"], shots });
    const doc = readStoredDoc(made.root);
    const session = doc.reviews.find((r) => r.id === id);
    assert.equal(session.mode, "static");
    assert.deepEqual(session.versions.map((v) => v.ref.itemId), ["f1", "f2"]);
    assert.equal(doc.workspaces.active, "review");
  });

  test("review minutes booked to a chosen task append its time-log entry", async () => {
    const booked = pageValue(s, "return window.__qnTest.handoffs.bookReviewMinutes({ minutes: 37, title: 'Цвет' });");
    await waitFor(s, async () => (await s.findElements(By.css("[data-task-picker]"))).length === 1, "no task picker");
    assert.match(await s.findElement(By.css("[data-task-picker] [data-pick-task='t2']")).getText(), /Монтаж ролика/);
    await pointer.clickAt(await onScreen("[data-task-picker] [data-pick-task='t2']"));
    assert.equal(await booked, true);
    await waitFor(s, () => (task2Log(readStoredDoc(made.root)) ?? []).length === 1, "no time-log entry");
    assert.deepEqual(
      task2Log(readStoredDoc(made.root)).map((e) => [e.h, e.note]),
      [[0.62, "правка · Цвет"]],
    );
  });

  test("a composition of the project panel opens in the editor", async () => {
    // The work's 3D page, where the project panel is one of the side tabs.
    await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, workspaces: { ...d.workspaces, active: "three", docs: { ...d.workspaces.docs, activeTabId: "w2" } } }); return true;`);
    await waitFor(s, async () => (await s.findElements(By.css("[data-side-tab='project']"))).length === 1, "no project panel tab", BOUND);
    await pointer.clickAt(await onScreen("[data-side-tab='project']"));
    await waitFor(s, async () => (await s.findElements(By.css("[data-pp-item='e1'][data-pp-kind='comp']"))).length > 0, "the panel does not list the composition");
    const at = await onScreen("[data-pp-item='e1']");
    pointer.moveTo(at.x, at.y);
    pointer.doubleClick();
    await waitFor(s, () => pageValue(s, `const ws = window.__qnTest.store.getState().data.workspaces; const tab = ws.docs.tabs.find((x) => x.id === ws.docs.activeTabId);
      return ws.active === "edit" && tab.objectId === "u1" && tab.pageTabId === "e1";`), "the editor does not show the work's edit page");
  });
});

const task2Log = (doc) => doc.tasks.find((t) => t.id === "t2").log;
