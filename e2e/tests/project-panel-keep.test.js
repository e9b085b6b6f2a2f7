// Nothing the user brings into a work is lost on the way, in the real window:
// a file deleted in the editor's project panel waits in the storage's trash,
// and the undo key given to the panel through the X server brings back both
// its row and its file; a glTF imported with a separate buffer and texture is
// copied with both, and its copy opens with the original gone; the panel's
// tiles show a name whole wherever their width and two lines hold it; a file
// the editor cannot take in is reported as such, not as a missing folder.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { noticesShown, pageValue, recordNotices, recordToasts, screenshot, startProgram, storageWith, toastsRaised, waitFor, waitForBridge } from "../lib/session.js";
import { clickInWindow, pickInDialog, xdotool } from "../lib/x11.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-panel-keep-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// One textured triangle: the glTF names its buffer and its picture as files beside it.
function writeGltf(dir) {
  mkdirSync(path.join(dir, "tex"), { recursive: true });
  const positions = Buffer.alloc(36);
  [0, 0, 0, 1, 0, 0, 0, 1, 0].forEach((v, i) => positions.writeFloatLE(v, i * 4));
  writeFileSync(path.join(dir, "scene.bin"), positions);
  writeFileSync(path.join(dir, "tex", "wood.png"), PNG);
  const gltf = {
    asset: { version: "2.0" },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }],
    materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 } } }],
    textures: [{ source: 0 }],
    images: [{ uri: "tex/wood.png" }],
    buffers: [{ uri: "scene.bin", byteLength: 36 }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: 36 }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: "VEC3", min: [0, 0, 0], max: [1, 1, 0] }],
  };
  writeFileSync(path.join(dir, "scene.gltf"), JSON.stringify(gltf));
  return path.join(dir, "scene.gltf");
}

const state = (session, body, ...args) => pageValue(session, `const d = window.__qnTest.store.getState().data; ${body}`, ...args);
const PNG = Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a3a0c6e90000000049454e44ae426082", "hex");

describe("the project panel keeps what it deletes", { timeout: 300000 }, () => {
  const work = unitOnDisk(path.join(scratch, "work"), {
    id: "w1",
    name: "Ролик",
    edit: [{ id: "e1", name: "Монтаж 1", type: "edit", content: "" }],
    three: [{ id: "s1", name: "Сцена 1", type: "three", content: JSON.stringify({ v: 1, objects: [], activeId: null }) }],
  });
  const store = storageWith(path.join(scratch, "store"), unitsDocument([work], { active: "w1", area: "edit", settings: { extBackupAsked: true } }));
  let program;

  before(async () => {
    program = await startProgram({ env: store.env });
    await waitForBridge(program.session);
    await waitFor(program.session, () => program.session.executeScript("return !!document.querySelector('[data-editor-side] [data-project-panel=\"w1\"]');"), "the editor's project panel did not show");
  });
  after(async () => program?.stop());

  test("a row deleted in the editor's panel goes to the storage's trash, and Ctrl+Z brings back the row and the file", async () => {
    const { session } = program;
    const file = path.join(work.root, "Исходники", "Картинки", "проба.png");
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, PNG);
    // An imported file as the import leaves it: a row of the work with its copy in the work's folder, no panel item.
    await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, media: [...d.media, { id: "m-take", projectId: "w1", ownerId: "w1", homeId: "w1", name: "проба.png", type: "image/png",
        size: ${PNG.length}, hash: null, extPath: ${JSON.stringify(file)}, at: "2026-01-01T00:00:00.000Z", thumb: null }] }); return true;`);
    const row = "[data-editor-side] [data-pp-item='m-take']";
    await waitFor(session, () => session.executeScript("return !!document.querySelector(arguments[0]);", row), "the panel does not list the row");
    await pageValue(session, "window.__qnTest.trashDelay(1500); return true;");
    try {
      await recordToasts(session);
      await clickInWindow(session, program.pid(), row);
      xdotool("key", "--clearmodifiers", "Delete");
      await waitFor(session, () => state(session, "return !d.media.some((r) => r.id === 'm-take');"), "the row did not leave");
      await screenshot(process.env.QN_SHOTS, "panel-deleted");
      assert.ok((await toastsRaised(session)).includes("Удалено: «проба.png»"), `the toast does not name the file: ${JSON.stringify(await toastsRaised(session))}`);
      const trashed = path.join(store.root, "files", "_trash", "проба.png");
      await waitFor(session, () => existsSync(trashed) && !existsSync(file), "the file did not go to the storage's trash");
      const meta = JSON.parse(readFileSync(path.join(store.root, "files", "_trash", "_meta.json"), "utf8"));
      assert.ok(meta["проба.png"], `the trash does not record the file: ${JSON.stringify(meta)}`);

      // The undo key as the user gives it, with the panel still holding the focus.
      xdotool("key", "--clearmodifiers", "ctrl+z");
      await waitFor(session, () => state(session, "return d.media.some((r) => r.id === 'm-take' && r.extPath === arguments[0]);", file), "Ctrl+Z did not bring the row back");
      await waitFor(session, () => existsSync(file) && !existsSync(trashed), "Ctrl+Z did not bring the file back to its place");
      assert.deepEqual(readFileSync(file), PNG);
      await screenshot(process.env.QN_SHOTS, "panel-undone");
      await waitFor(session, () => session.executeScript("return !!document.querySelector(arguments[0]);", row), "the panel does not list the row again");
      const left = JSON.parse(readFileSync(path.join(store.root, "files", "_trash", "_meta.json"), "utf8"));
      assert.equal(left["проба.png"], undefined, "the trash still records the file that came back");
    } finally {
      await pageValue(session, "window.__qnTest.trashDelay(null); return true;");
    }
  });

  test("a glTF imported with its .bin and texture beside it is copied with both, and the copy opens without the original", async () => {
    const { session } = program;
    const source = writeGltf(path.join(scratch, "outside", "model"));
    await clickInWindow(session, program.pid(), "[data-area-btn='three']");
    await waitFor(session, () => session.executeScript("return !!document.querySelector('[data-d3-scene]');"), "the 3D area shows no scene");
    // The import as the user asks for it: Mod+I, then the path in the system's dialog.
    xdotool("key", "--clearmodifiers", "ctrl+i");
    await pickInDialog("Импорт в проект", source);
    const folder = path.join(work.root, "Исходники", "3D");
    const copied = await waitFor(
      session,
      () => state(session, "const r = d.media.find((m) => m.name === 'scene.gltf'); return r && r.copiedFrom ? r : null;"),
      "the glTF was not copied into the work",
    );
    assert.equal(copied.extPath, path.join(folder, "scene.gltf"));
    assert.ok(existsSync(path.join(folder, "scene.bin")), "the buffer did not come along");
    assert.deepEqual(readFileSync(path.join(folder, "wood.png")), PNG, "the texture did not come along");
    const refs = JSON.parse(readFileSync(copied.extPath, "utf8"));
    assert.deepEqual([refs.buffers[0].uri, refs.images[0].uri], ["scene.bin", "wood.png"]);

    // With the original gone, the scene opens its model from the copy alone.
    rmSync(path.dirname(source), { recursive: true, force: true });
    // The scene stores its text a moment after the change; the reload reads what was saved.
    await waitFor(session, () => state(session, "const u = d.units.find((x) => x.id === 'w1'); const s = (u.tabs ?? []).find((x) => x.id === 's1'); return !!s && String(s.content).includes(arguments[0]);", String(copied.id)), "the scene did not store its model");
    await pageValue(session, "await window.__qnTest.store.getState().flush(); return true;");
    await session.navigate().refresh();
    await waitForBridge(session);
    await waitFor(session, () => session.executeScript("const s = document.querySelector('[data-d3-scene]'); return !!s && s.dataset.d3Models === '1';"), "the scene does not hold the model after the reload").catch(async (e) => {
      const seen = await session.executeScript("const d = window.__qnTest?.store?.getState().data; return JSON.stringify({ area: d?.workspaces?.active, scene: document.querySelector('[data-d3-scene]')?.dataset, tabs: d?.units?.[0]?.tabs?.map((x) => [x.id, String(x.content).slice(0, 120)]) });");
      throw new Error(`${e.message}: ${seen}`);
    });
    await waitFor(session, () => session.executeScript("const s = document.querySelector('[data-d3-scene]'); return s.dataset.d3Loaded === '1' || !!document.querySelector('[data-d3-failure]');"), "the model neither loaded nor failed");
    const failure = await session.executeScript("return document.querySelector('[data-d3-failure]')?.textContent ?? null;");
    assert.equal(failure, null, `the copied model did not open: ${failure}`);
    await screenshot(process.env.QN_SHOTS, "gltf-from-copy");
  });

  test("a tile's name shows whole where two lines of its column hold it, and is cut only past them", async () => {
    const { session } = program;
    const short = "Дубль 3 крупно.mp4";
    const long = "очень длинное имя файла которое точно не поместится в плитку целиком даже в две строки.mov";
    await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
      st.persist({ ...d, media: [...d.media, ...arguments[0].map((name, i) => ({ id: "m-name" + i, projectId: "w1", ownerId: "w1", homeId: "w1", name,
        type: "video/mp4", size: 1000, extPath: "/nowhere/" + name, at: "2026-01-01T00:00:00.000Z" }))] }); return true;`, [short, long]);
    await clickInWindow(session, program.pid(), "[data-area-btn='edit']");
    await waitFor(session, () => session.executeScript("return !!document.querySelector(\"[data-editor-side] [data-pp-item='m-name1']\");"), "the editor's panel does not list the rows");
    await clickInWindow(session, program.pid(), "[data-editor-side] [data-pp-view-toggle='grid']");
    const fit = (id) => session.executeScript(`const n = document.querySelector("[data-editor-side] [data-pp-item='${id}'] .qn-pp__tname");
      return n && { whole: n.scrollWidth <= n.clientWidth && n.scrollHeight <= n.clientHeight + 1, text: n.textContent, title: n.closest("[title]")?.title ?? "" };`);
    const shown = await waitFor(session, () => fit("m-name0"), "no tile for the short name");
    assert.equal(shown.text, short);
    assert.ok(shown.whole, "a name two lines of its tile hold is cut");
    const cut = await fit("m-name1");
    assert.equal(cut.whole, false, "a name longer than two lines is not cut");
    assert.ok(cut.title.startsWith(long), "the cut name's tile does not carry it whole in its tip");
    await screenshot(process.env.QN_SHOTS, "panel-tiles");
    await clickInWindow(session, program.pid(), "[data-editor-side] [data-pp-view-toggle='list']");
  });

  test("an empty file picked in the editor's import is reported for what it is, not as a work without a folder", async () => {
    const { session } = program;
    const empty = path.join(scratch, "outside", "empty.mp4");
    mkdirSync(path.dirname(empty), { recursive: true });
    writeFileSync(empty, "");
    await recordToasts(session);
    await recordNotices(session);
    await clickInWindow(session, program.pid(), "[data-editor-side] [data-pp-import]");
    await pickInDialog("Импорт…", empty);
    await waitFor(session, async () => (await noticesShown(session)).includes("empty.mp4: файла нет на диске"), "the import did not say the file is missing");
    await screenshot(process.env.QN_SHOTS, "import-empty-file");
    const said = [...(await toastsRaised(session)), ...(await noticesShown(session))];
    assert.ok(!said.some((m) => m.includes("у проекта нет папки на диске")), `the work with a folder was told it has none: ${JSON.stringify(said)}`);
    assert.ok(!(await session.executeScript("return [...document.querySelectorAll('[data-job-card]')].some((c) => c.textContent.includes('у проекта нет папки на диске'));")), "a card says the folder is missing");
  });
});
