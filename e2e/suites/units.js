// Task work units in the real window: at most three stay awake, the least
// recently used one is written to its work file and put to sleep when a
// fourth opens, a unit whose folder cannot be written stays awake and inline
// in kestrix.json, and media paths of a moved folder are repaired on wake.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { pageValue, readStoredDoc, storageWith, stretched, suiteProgram, waitForBridge } from "../lib/session.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-units-"));
const work = path.join(scratch, "work");
const locked = [];
after(() => {
  for (const { dir, how } of locked) {
    if (how === "chattr") execFileSync("chattr", ["-i", dir]);
    else chmodSync(dir, 0o755);
  }
  rmSync(scratch, { recursive: true, force: true });
});

// A folder nothing can be written into: its mode for an ordinary user, the
// immutable flag for root (whom modes do not stop).
function lockFolder(dir) {
  chmodSync(dir, 0o555);
  try {
    writeFileSync(path.join(dir, ".probe"), "");
  } catch {
    locked.push({ dir, how: "mode" });
    return;
  }
  rmSync(path.join(dir, ".probe"));
  chmodSync(dir, 0o755);
  execFileSync("chattr", ["+i", dir]);
  locked.push({ dir, how: "chattr" });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(check, what, timeoutMs = stretched(60000)) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} within ${timeoutMs} ms`);
    await sleep(100);
  }
}

async function open(env) {
  const program = await suiteProgram({ env });
  await waitForBridge(program.session);
  await until(() => program.session.executeScript("const s = window.__qnTest.store?.getState(); return !!s && s.data !== null;"), "the store did not load");
  return program;
}

// The store's document as the page holds it.
const units = (session) => pageValue(session, "return window.__qnTest.store.getState().data.units;");
const unitOf = async (session, id) => (await units(session)).find((u) => u.id === id);
const awake = async (session, id) => (await unitOf(session, id))?.asleep === false;

// Records every stage the wake bar shows and whether the opening banner appeared.
const watchWake = (session) =>
  pageValue(session, `
    window.__wake = { stages: [], banner: false };
    const look = () => {
      if (document.querySelector("[data-root-opening]")) window.__wake.banner = true;
      for (const bar of document.querySelectorAll("[data-wake-bar]")) {
        const s = bar.getAttribute("data-wake-stage");
        if (window.__wake.stages.at(-1) !== s) window.__wake.stages.push(s);
      }
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-wake-stage"] });
    return true;`);

const clickTab = (session, id) => pageValue(session, `document.querySelector('[data-tab="t-${id}"]').click(); return true;`);

// A new canvas content for a unit's first page, written through the store.
const editCanvas = (session, id, content) =>
  pageValue(session, `
    const store = window.__qnTest.store;
    const doc = store.getState().data;
    const units = doc.units.map((u) => u.id !== ${JSON.stringify(id)} ? u
      : { ...u, editedAt: new Date().toISOString(), tabs: u.tabs.map((x, i) => (i === 0 ? { ...x, content: ${JSON.stringify(content)} } : x)) });
    store.getState().persist({ ...doc, units });
    await store.getState().flush();
    return true;`);

const canvasPage = (id, name) => ({ id: `c-${id}`, name, type: "canvas", content: JSON.stringify({ v: 2, items: [] }) });
const notesPage = (id, owner) => ({ id, title: "Бриф", content: "[]", parentId: null, ownerKind: "unit", ownerId: owner, createdAt: null, updatedAt: null });

describe("task work units", { timeout: 300000 }, () => {
  const names = { u1: "Альфа", u2: "Бета", u3: "Гамма", u4: "Дельта" };
  const oldPlace = path.join(scratch, "old", "Дельта", "media", "a.png");
  const list = Object.entries(names).map(([id, name]) =>
    unitOnDisk(work, {
      id, name, canvas: [canvasPage(id, "Холст 1")], notes: [notesPage(`p-${id}`, id)],
      media: id === "u4" ? [{ id: "m4", name: "a.png", type: "image", folderId: null, path: oldPlace, rel: null }] : [],
    }));
  // Дельта's folder was moved by hand: its picture lies under the new folder, its row points at the old one.
  mkdirSync(path.join(work, "Дельта", "media"), { recursive: true });
  writeFileSync(path.join(work, "Дельта", "media", "a.png"), "png");
  const store = storageWith(path.join(scratch, "store"), unitsDocument(list, {
    active: "u1",
    media: [{ id: "m4", name: "a.png", type: "image", extPath: oldPlace, homeId: "u4", projectId: "u4", gone: true }],
  }));
  let program;
  after(async () => program?.stop());

  test("the fourth unit opens after the least recently used one is put to sleep, its file read back as packed", async () => {
    program = await open(store.env);
    const { session } = program;
    await until(() => awake(session, "u1"), "Альфа was not woken at load");
    await editCanvas(session, "u1", JSON.stringify({ v: 2, items: [{ id: "r1", type: "rect" }] }));
    for (const id of ["u2", "u3"]) {
      await clickTab(session, id);
      await until(() => awake(session, id), `${names[id]} did not wake`);
    }
    const packed = await pageValue(session, `
      const doc = window.__qnTest.store.getState().data;
      return window.__qnTest.units.packUnit(doc, doc.units.find((u) => u.id === "u1"));`);

    await watchWake(session);
    await clickTab(session, "u4");
    await until(() => awake(session, "u4"), "Дельта did not wake");
    await until(() => pageValue(session, "return !document.querySelector('[data-wake-bar]') && !document.querySelector('[data-root-opening]');"),
      "the wake bar stayed");
    const seen = await pageValue(session, "return window.__wake;");
    assert.equal(seen.banner, true, "no opening banner");
    assert.equal(seen.stages[0], "sleep", JSON.stringify(seen.stages));
    assert.ok(seen.stages.includes("read"), JSON.stringify(seen.stages));
    const order = ["sleep", "read", "parse", "apply", "draw"];
    assert.deepEqual([...seen.stages].sort((a, b) => order.indexOf(a) - order.indexOf(b)), seen.stages);

    const all = await units(session);
    assert.deepEqual(all.map((u) => [u.id, u.asleep]), [["u1", true], ["u2", false], ["u3", false], ["u4", false]]);
    const u1 = list[0];
    const back = await pageValue(session, `return await window.__qnTest.invoke("unit_home_read", ${JSON.stringify({ root: u1.root, file: u1.file })});`);
    const noStamp = (entries) => ({ ...entries, "manifest.json": JSON.stringify({ ...JSON.parse(entries["manifest.json"]), savedAt: null }) });
    assert.deepEqual(noStamp(back), noStamp(packed));
    assert.match(back["areas/canvas.json"], /r1/);
  });

  test("the moved folder's media path is repaired on the wake", async () => {
    const media = await pageValue(program.session, "return window.__qnTest.store.getState().data.media;");
    assert.deepEqual(media.find((m) => m.id === "m4"), {
      id: "m4", name: "a.png", type: "image", extPath: path.join(work, "Дельта", "media", "a.png"), homeId: "u4", projectId: "u4", thumb: null,
    });
  });

  test("a unit no tab shows sleeps at the next change; one whose folder cannot be written stays awake and inline", async () => {
    const { session } = program;
    const beta = list[1];
    lockFolder(beta.root);
    const edited = JSON.stringify({ v: 2, items: [{ id: "kept", type: "text" }] });
    await editCanvas(session, "u2", edited);
    const stored = readStoredDoc(store.root).units.find((u) => u.id === "u2");
    assert.equal(stored.asleep, false);
    assert.equal(stored.tabs[0].content, edited);

    // Closing the tabs of Гамма and Бета: Гамма goes to sleep, Бета cannot and stays.
    await pageValue(session, `
      const store = window.__qnTest.store;
      const doc = store.getState().data;
      const tabs = doc.workspaces.docs.tabs.filter((x) => x.objectId !== "u3" && x.objectId !== "u2");
      store.getState().persist({ ...doc, workspaces: { ...doc.workspaces, docs: { ...doc.workspaces.docs, tabs } } });
      return true;`);
    await until(async () => (await unitOf(session, "u3")).asleep === true, "Гамма did not sleep");
    const note = await until(() => pageValue(session, "return document.querySelector('[data-root-note]')?.textContent ?? null;"), "no note");
    assert.match(note, /^«Бета» осталась активной: /);
    assert.equal(await awake(session, "u2"), true);
    await pageValue(session, "await window.__qnTest.store.getState().flush(); return true;");
    const inline = readStoredDoc(store.root).units.find((u) => u.id === "u2");
    assert.equal(inline.asleep, false);
    assert.equal(inline.tabs[0].content, edited);
  });

  test("after a restart nothing of the unit that could not be written is lost", async () => {
    await program.stop({ end: true });
    program = await open(store.env);
    const beta = await unitOf(program.session, "u2");
    assert.equal(beta.asleep, false);
    assert.equal(beta.tabs[0].content, JSON.stringify({ v: 2, items: [{ id: "kept", type: "text" }] }));
    assert.ok(existsSync(list[1].file));
    assert.equal(JSON.parse(readFileSync(list[1].file, "utf8"))["manifest.json"].includes('"u2"'), true);
  });
});
