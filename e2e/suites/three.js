// The 3D area in the real window (WebGL in the web view, software rendering
// under Xvfb): models of a unit's scene page drawn and measured, fit, the
// navigation presets, the wheel and the pose kept per scene, the triangle
// limit (on a GLB whose triangles share three points: cheap to read), dropped glTF files with and without their buffer, a dropped .blend
// shown through the preview a background Blender makes, a send to
// Blender with no bridge; and files imported by the key: models into the
// scene, damaged ones and disguised pictures refused and not kept.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, suiteProgram, storageWith, waitForBridge } from "../lib/session.js";
import { pickInDialog, until as poll, visibleWindows } from "../lib/x11.js";
import { boxGlb, gltfWithBin, readPng, stlOf } from "../lib/models.js";
import { unitOnDisk, unitsDocument } from "../lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-three-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const until = (check, what, timeoutMs = 60000) => poll(check, what, timeoutMs);
const attr = (session, selector, name) =>
  session.executeScript(`const el = document.querySelector(${JSON.stringify(selector)}); return el ? el.getAttribute(${JSON.stringify(name)}) : null;`);

// A drop of files made in the page, or of a media row, on the scene.
// A binary glTF of `tris` triangles over the same three points, by byte indices: a few MB however many.
function sharedPointsGlb(tris) {
  const pos = Buffer.from(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer);
  const idx = Buffer.alloc(3 * tris);
  for (let i = 0; i < idx.length; i += 3) idx[i + 1] = 1, idx[i + 2] = 2;
  const bin = Buffer.concat([pos, idx, Buffer.alloc((4 - (idx.length % 4)) % 4)]);
  const json = {
    asset: { version: "2.0" }, scene: 0, scenes: [{ nodes: [0] }], nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, indices: 1 }] }],
    buffers: [{ byteLength: bin.length }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: pos.length }, { buffer: 0, byteOffset: pos.length, byteLength: idx.length }],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 3, type: "VEC3", min: [0, 0, 0], max: [1, 1, 0] },
      { bufferView: 1, componentType: 5121, count: idx.length, type: "SCALAR" },
    ],
  };
  const text = Buffer.from(JSON.stringify(json));
  const jsonChunk = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const chunk = (type, data) => {
    const h = Buffer.alloc(8);
    h.writeUInt32LE(data.length, 0);
    h.write(type, 4);
    return Buffer.concat([h, data]);
  };
  const head = Buffer.alloc(12);
  head.write("glTF", 0);
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(12 + 8 + jsonChunk.length + 8 + bin.length, 8);
  return Buffer.concat([head, chunk("JSON", jsonChunk), chunk("BIN\0", bin)]);
}

const dropInPage = (session, files, mediaId = null) =>
  pageValue(session, `
    const data = new DataTransfer();
    for (const f of ${JSON.stringify(files)}) data.items.add(new File([Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0))], f.name));
    if (${JSON.stringify(mediaId)}) data.setData("application/x-qnm-media", ${JSON.stringify(mediaId)});
    const el = document.querySelector("[data-d3-scene]");
    el.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
    return true;`);

describe("the 3D area", { timeout: 600000 }, () => {
  const work = path.join(scratch, "work");
  const root = path.join(work, "Модели");
  const models = path.join(root, "models");
  mkdirSync(models, { recursive: true });
  writeFileSync(path.join(models, "box.glb"), boxGlb(2, 1, 0.5));
  writeFileSync(path.join(models, "part.stl"), stlOf(18, 10));
  writeFileSync(path.join(models, "huge.glb"), sharedPointsGlb(2_100_000));
  const scene = {
    v: 1,
    objects: [
      { id: "o1", mediaId: "mg", name: "box.glb", unit: "m", up: "y" },
      { id: "o2", mediaId: "ms", name: "part.stl", unit: "mm", up: "z" },
    ],
    activeId: "o2",
  };
  const unit = unitOnDisk(work, { id: "u1", name: "Модели", three: [{ id: "s1", name: "Сцена 1", type: "three", content: JSON.stringify(scene) }] });
  const row = (id, name, size) => ({ id, name, type: "model", extPath: path.join(models, name), homeId: "u1", projectId: "u1", ...(size ? { size } : {}) });
  const media = [row("mg", "box.glb", 1000), row("ms", "part.stl", 984), row("mh", "huge.glb", null)];
  const store = storageWith(path.join(scratch, "store"), unitsDocument([unit], { active: "u1", area: "three", media }));
  let program;

  before(async () => {
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return window.__qnTest.store?.getState().data != null;"), "the store did not load");
  });
  after(async () => program?.stop());

  test("a GLB and an STL of the scene page are drawn in clay over the dark background, their numbers in the panel", async () => {
    const { session } = program;
    await until(async () => (await attr(session, "[data-d3-scene]", "data-d3-loaded")) === "2", "the two models did not load");
    assert.equal(await attr(session, "[data-d3-active]", "data-d3-tris"), "18");
    const [dx, dy] = (await attr(session, "[data-d3-active]", "data-d3-dims")).split(",").map(Number);
    assert.deepEqual([dx, dy], [10, 10]);
    await session.executeScript(`document.querySelector('[data-d3-model="o1"] button').click();`);
    await until(async () => (await attr(session, "[data-d3-active]", "data-d3-active")) === "o1", "the GLB was not selected");
    assert.equal(await attr(session, "[data-d3-active]", "data-d3-tris"), "12");
    assert.equal(await attr(session, "[data-d3-active]", "data-d3-dims"), "2,1,0.5");
    await until(async () => (await attr(session, "[data-d3-viewport]", "data-d3-drawn")) === "2", "not both drawn");
    await until(async () => Number(await attr(session, "[data-d3-viewport]", "data-d3-frames")) > 0, "no frame drawn");
    // One more frame after both models are in, so the screenshot shows them.
    await pageValue(session, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    const shot = Buffer.from(await session.takeScreenshot(), "base64");
    writeFileSync(path.join(os.tmpdir(), "qn-three-viewer.png"), shot);
    const box = await session.executeScript(`const r = document.querySelector("[data-d3-viewport]").getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height, k: devicePixelRatio };`);
    const png = readPng(shot);
    let clay = 0, dark = 0, all = 0;
    for (let y = Math.round(box.y * box.k); y < Math.round((box.y + box.h) * box.k); y += 3) {
      for (let x = Math.round(box.x * box.k); x < Math.round((box.x + box.w) * box.k); x += 3) {
        const [r, g, b] = png.at(x, y);
        all += 1;
        if (Math.abs(r - 0x1b) <= 3 && Math.abs(g - 0x1b) <= 3 && Math.abs(b - 0x1e) <= 3) dark += 1;
        // The clay 0xB9B2A8 lit and shaded: warm grey, red ≥ green ≥ blue.
        if (r > 90 && r >= g && g >= b && r - b >= 6 && r - b <= 60) clay += 1;
      }
    }
    assert.ok(dark / all > 0.3, `the dark background covers ${dark} of ${all}`);
    assert.ok(clay / all > 0.005, `clay covers ${clay} of ${all}`);
  });

  test("Вписать в кадр frames the models' bounds", async () => {
    const { session } = program;
    await session.executeScript(`document.querySelector("[data-d3-viewport] canvas").dispatchEvent(new WheelEvent("wheel", { deltaY: 100, bubbles: true, cancelable: true }));`);
    await session.executeScript(`document.querySelector("[data-d3-fit]").click();`);
    // The box (2 × 1 × 0.5 m on the floor) holds the 1 cm part: radius = half its diagonal.
    const radius = Math.sqrt(4 + 1 + 0.25) / 2;
    const want = (radius / Math.sin(Math.PI / 8)) * 1.25;
    await until(async () => Math.abs(Number(await attr(session, "[data-d3-viewport]", "data-d3-dist")) - want) < 1e-3, `the camera did not move to ${want}`);
    assert.equal(await attr(session, "[data-d3-viewport]", "data-d3-target"), "0.0000,0.5000,0.0000");
  });

  test("the navigation preset and the wheel move the camera, and the scene's pose comes back when it opens again", async () => {
    const { session } = program;
    const orbit = async () => {
      const [theta, phi, dist] = await Promise.all(["data-d3-theta", "data-d3-phi", "data-d3-dist"].map((n) => attr(session, "[data-d3-viewport]", n)));
      return { theta: Number(theta), phi: Number(phi), dist: Number(dist), target: await attr(session, "[data-d3-viewport]", "data-d3-target") };
    };
    const near = (a, b) => Math.abs(a - b) < 2e-4;
    const drag = (button, dx, dy, mods = {}) =>
      session.executeScript(`
        const c = document.querySelector("[data-d3-viewport] canvas");
        const r = c.getBoundingClientRect();
        const x = r.x + r.width / 2, y = r.y + r.height / 2;
        const o = { pointerId: 7, bubbles: true, cancelable: true, button: ${button}, ...${JSON.stringify(mods)} };
        c.dispatchEvent(new PointerEvent("pointerdown", { ...o, clientX: x, clientY: y }));
        c.dispatchEvent(new PointerEvent("pointermove", { ...o, clientX: x + ${dx}, clientY: y + ${dy} }));
        c.dispatchEvent(new PointerEvent("pointerup", { ...o, clientX: x + ${dx}, clientY: y + ${dy} }));`);
    const preset = (nav) =>
      session.executeScript(`
        const el = document.querySelector('[data-d3-choice="nav"]');
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(el, ${JSON.stringify(nav)});
        el.dispatchEvent(new Event("change", { bubbles: true }));`);

    // "blender": the middle button orbits, 0.008 radians a pixel.
    const start = await orbit();
    await drag(1, 50, 25);
    await until(async () => near((await orbit()).theta, start.theta - 0.4), "the middle drag did not orbit");
    assert.ok(near((await orbit()).phi, start.phi - 0.2));
    // "maya": the middle button pans, the target moves and the angles stay.
    await preset("maya");
    const shownPreset = () => session.executeScript(`return document.querySelector('[data-d3-choice="nav"]').value;`);
    await until(async () => (await shownPreset()) === "maya", "the preset did not change");
    const orbited = await orbit();
    await drag(1, 40, 0);
    await until(async () => (await orbit()).target !== orbited.target, "the maya middle drag did not pan");
    assert.ok(near((await orbit()).theta, orbited.theta));
    // Alt+left orbits there.
    await drag(0, -25, 0, { altKey: true });
    await until(async () => near((await orbit()).theta, orbited.theta + 0.2), "Alt+left did not orbit in maya");
    // The wheel away multiplies the distance by 1.12.
    const before = await orbit();
    await session.executeScript(`document.querySelector("[data-d3-viewport] canvas").dispatchEvent(new WheelEvent("wheel", { deltaY: 100, bubbles: true, cancelable: true }));`);
    await until(async () => near((await orbit()).dist, before.dist * 1.12), "the wheel did not dolly");
    const moved = await orbit();
    await preset("blender");
    await until(async () => (await shownPreset()) === "blender", "the preset did not change back");

    // The pose is stored for the scene once the changes pause, and comes back when the scene opens again.
    await until(async () => {
      const kept = await session.executeScript(`return window.__qnTest.d3.savedPose("s1");`);
      return kept && near(kept.theta, moved.theta) && near(kept.dist, moved.dist);
    }, "the pose was not stored");
    await session.executeScript(`document.querySelector('[data-area-btn="manage"]').click();`);
    await until(async () => (await session.executeScript(`return document.querySelector("[data-d3-viewport]") === null;`)) === true, "the 3D area stayed");
    await session.executeScript(`document.querySelector('[data-area-btn="three"]').click();`);
    await until(async () => (await attr(session, "[data-d3-scene]", "data-d3-loaded")) === "2", "the models did not load again");
    await until(async () => Number(await attr(session, "[data-d3-viewport]", "data-d3-frames")) > 0, "no frame drawn");
    const back = await orbit();
    assert.ok(near(back.theta, moved.theta) && near(back.phi, moved.phi) && near(back.dist, moved.dist), `the pose ${JSON.stringify(back)} is not ${JSON.stringify(moved)}`);
    assert.equal(back.target, moved.target);
  });

  test("a model of 2,100,000 triangles is refused with the limit in the text", async () => {
    const { session } = program;
    await dropInPage(session, [], "mh");
    await until(async () => (await attr(session, "[data-d3-failure]", "data-d3-failure")) !== null, "no refusal", 180000);
    const text = await attr(session, "[data-d3-failure]", "data-d3-failure");
    assert.match(text, /^В модели 2\.1 млн треугольников — больше предела в 2 млн\./);
    await until(async () => (await attr(session, "[data-d3-scene]", "data-d3-models")) === "2", "the refused model stayed in the scene");
  });

  const b64 = (b) => Buffer.from(b).toString("base64");
  const car = gltfWithBin("car.bin");

  test("a glTF dropped without its buffer names the missing file and opens nothing", async () => {
    const { session } = program;
    await dropInPage(session, [{ name: "car.gltf", b64: b64(car.text) }]);
    await until(async () => ((await attr(session, "[data-d3-status]", "data-d3-status")) ?? "").startsWith("Рядом"), `no missing-file text: ${await attr(session, "[data-d3-status]", "data-d3-status")}`);
    assert.equal(await attr(session, "[data-d3-status]", "data-d3-status"), "Рядом с «car.gltf» не хватает: car.bin. Перетащите папку целиком.");
    assert.equal(await attr(session, "[data-d3-scene]", "data-d3-models"), "2");
    assert.equal(existsSync(path.join(root, "Исходники", "3D", "car.gltf")), false);
  });

  test("dropped with its buffer it goes into Исходники/3D and opens from there", async () => {
    const { session } = program;
    await dropInPage(session, [{ name: "car.gltf", b64: b64(car.text) }, { name: "car.bin", b64: b64(car.bin) }]);
    await until(async () => ((await attr(session, "[data-d3-status]", "data-d3-status")) ?? "").startsWith("Открыто"), "the drop did not open", 120000);
    assert.equal(await attr(session, "[data-d3-status]", "data-d3-status"), "Открыто моделей: 1. Файлы легли в папку проекта, в «Исходники/3D», и видны в «Проекте» в подборке «Модели».");
    assert.ok(existsSync(path.join(root, "Исходники", "3D", "car.gltf")) && existsSync(path.join(root, "Исходники", "3D", "car.bin")));
    await until(async () => (await attr(session, "[data-d3-scene]", "data-d3-loaded")) === "3", "the dropped glTF did not load");
    assert.equal(await attr(session, "[data-d3-active]", "data-d3-tris"), "1");
  });

  test("a dropped .blend is shown through the GLB a background Blender makes of it", async () => {
    const { session } = program;
    // A 2 m cube standing 3 m up, saved by Debian's Blender.
    const make = path.join(scratch, "make-blend.py");
    const made = path.join(scratch, "cube.blend");
    writeFileSync(make, [
      "import bpy, sys",
      "for o in list(bpy.data.objects):",
      "    bpy.data.objects.remove(o)",
      "bpy.ops.mesh.primitive_cube_add(size=2, location=(0, 0, 3))",
      "bpy.ops.wm.save_as_mainfile(filepath=sys.argv[sys.argv.index('--') + 1])",
      "",
    ].join("\n"));
    execFileSync("blender", ["-b", "--factory-startup", "--python", make, "--", made], { stdio: "ignore", timeout: 120000 });
    await dropInPage(session, [{ name: "cube.blend", b64: readFileSync(made).toString("base64") }]);
    await until(async () => (await attr(session, "[data-d3-scene]", "data-d3-loaded")) === "4", `the .blend did not load: ${await attr(session, "[data-d3-status]", "data-d3-status")}`, 180000);
    assert.equal(await attr(session, "[data-d3-active]", "data-d3-tris"), "12");
    assert.equal(await attr(session, "[data-d3-active]", "data-d3-dims"), "2,2,2");
    const previews = readdirSync(path.join(store.root, "files", "_blend"));
    assert.equal(previews.length, 1);
    assert.match(previews[0], /^[0-9a-f]{16}\.glb$/);
  });

  test("sending to Blender without the bridge says so", async () => {
    const { session } = program;
    await session.executeScript(`document.querySelector("[data-d3-send]").click();`);
    await until(async () => (await attr(session, "[data-d3-status]", "data-d3-status")) === "Связи с Blender нет: запустите его и включите мост.", "no bridge text");
  });
});

// The program's main window, activated so that the keys xdotool presses reach it.
function focusProgram(pid) {
  const run = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 10000 }).trim();
  const ids = run("search", "--onlyvisible", "--pid", String(pid), "--name", "^QN Veduzade$").split("\n").filter(Boolean);
  const size = (id) => {
    const g = Object.fromEntries(run("getwindowgeometry", "--shell", id).split("\n").map((l) => l.split("=")));
    return Number(g.WIDTH) * Number(g.HEIGHT);
  };
  const main = ids.sort((a, b) => size(b) - size(a))[0];
  try { run("windowactivate", "--sync", main); } catch { run("windowfocus", "--sync", main); }
}

// Every file under a folder, as paths relative to it.
const filesUnder = (dir) => (existsSync(dir) ? readdirSync(dir, { recursive: true }).map(String) : []);

describe("importing into the 3D area by its key", { timeout: 600000 }, () => {
  const work = path.join(scratch, "import");
  const picked = path.join(scratch, "picked");
  mkdirSync(picked, { recursive: true });
  // A square pyramid of six faces: four sides and the base in two halves.
  const pyramid = ["o pyramid", "v -1 0 -1", "v 1 0 -1", "v 1 0 1", "v -1 0 1", "v 0 1.5 0",
    "f 1 5 2", "f 2 5 3", "f 3 5 4", "f 4 5 1", "f 1 2 3", "f 1 3 4", ""].join("\n");
  writeFileSync(path.join(picked, "pyramid.obj"), pyramid);
  const tri = gltfWithBin("unused.bin");
  const embedded = JSON.parse(tri.text);
  embedded.buffers[0].uri = `data:application/octet-stream;base64,${tri.bin.toString("base64")}`;
  writeFileSync(path.join(picked, "embedded.gltf"), JSON.stringify(embedded));
  writeFileSync(path.join(picked, "broken.obj"), "v 0 0 0\nv 1 0 0\nf 1 2 7\n");
  writeFileSync(path.join(picked, "fake.png"), "this is plain text, not a picture\n");
  const unit = unitOnDisk(work, { id: "u2", name: "Импорт", three: [{ id: "s2", name: "Сцена 1", type: "three", content: JSON.stringify({ v: 1, objects: [], activeId: null }) }] });
  const store = storageWith(path.join(scratch, "store-import"), unitsDocument([unit], { active: "u2", area: "three" }));
  let program;

  before(async () => {
    program = await suiteProgram({ env: store.env });
    await waitForBridge(program.session);
    await until(() => program.session.executeScript("return document.querySelector('[data-d3-scene=\"s2\"]') !== null;"), "the scene did not show");
  });
  after(async () => program?.stop());

  // Ctrl+I pressed through the X server in the 3D area, the file typed into the system dialog.
  const importByKey = async (file) => {
    await program.session.executeScript("document.activeElement?.blur?.();");
    focusProgram(program.pid());
    const beforeIds = await visibleWindows();
    execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+i"], { timeout: 10000 });
    await pickInDialog(beforeIds, file);
  };
  const status = () => attr(program.session, "[data-d3-status]", "data-d3-status");
  const mediaNames = () => program.session.executeScript("return (window.__qnTest.store.getState().data?.media ?? []).map((r) => r.name);");

  test("the toolbar's choices read in Russian", async () => {
    const labels = await program.session.executeScript(`return [...document.querySelectorAll("[data-d3-choice]")].map((s) => [s.getAttribute("title"), [...s.options].map((o) => o.textContent)]);`);
    assert.deepEqual(labels, [
      ["Заливка", ["Глина", "Текстуры"]],
      ["Сетка", ["Без сетки", "Сетка поверх", "Только сетка"]],
      ["Фон", ["Тёмный фон", "Серый фон", "Светлый фон"]],
      ["Управление камерой", ["Как в Blender", "Как в Maya", "Как в Cinema 4D", "Как в Houdini"]],
    ]);
  });

  test("a pyramid OBJ imported by Ctrl+I joins the scene, is drawn in clay and is listed in «Проект»", async () => {
    const { session } = program;
    await importByKey(path.join(picked, "pyramid.obj"));
    await until(async () => (await attr(session, "[data-d3-scene]", "data-d3-loaded")) === "1", `the pyramid did not load: ${await status()}`, 120000);
    assert.equal(await attr(session, "[data-d3-scene]", "data-d3-models"), "1");
    assert.equal(await attr(session, "[data-d3-active]", "data-d3-tris"), "6");
    assert.equal(await attr(session, "[data-d3-active]", "data-d3-dims"), "2,1.5,2");
    assert.match(await status(), /^Открыто моделей: 1\./);
    assert.equal(await session.executeScript("return document.querySelector('[data-d3-model] button')?.textContent;"), "pyramid.obj");
    await until(async () => Number(await attr(session, "[data-d3-viewport]", "data-d3-frames")) > 0, "no frame drawn");
    await pageValue(session, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    const shot = Buffer.from(await session.takeScreenshot(), "base64");
    writeFileSync(path.join(process.env.QN_SHOTS ?? os.tmpdir(), "qn-three-import.png"), shot);
    const box = await session.executeScript(`const r = document.querySelector("[data-d3-viewport]").getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height, k: devicePixelRatio };`);
    const png = readPng(shot);
    let clay = 0, all = 0;
    for (let y = Math.round(box.y * box.k); y < Math.round((box.y + box.h) * box.k); y += 3) {
      for (let x = Math.round(box.x * box.k); x < Math.round((box.x + box.w) * box.k); x += 3) {
        const [r, g, b] = png.at(x, y);
        all += 1;
        // The clay 0xB9B2A8 lit and shaded: warm grey, red ≥ green ≥ blue.
        if (r > 90 && r >= g && g >= b && r - b >= 6 && r - b <= 60) clay += 1;
      }
    }
    // The scene fits itself to the one model: the pyramid fills a good part of the view.
    assert.ok(clay / all > 0.02, `clay covers ${clay} of ${all}`);
    await session.executeScript(`document.querySelector('[data-d3-tab="project"]').click();`);
    await until(async () => (await session.executeScript("return document.querySelector('[data-project-panel]')?.textContent ?? '';")).includes("pyramid.obj"), "«Проект» does not list the pyramid");
    writeFileSync(path.join(process.env.QN_SHOTS ?? os.tmpdir(), "qn-three-import-project.png"), await session.takeScreenshot(), "base64");
    await session.executeScript(`document.querySelector('[data-d3-tab="scene"]').click();`);
  });

  test("a glTF with its buffer inside joins the scene as well", async () => {
    const { session } = program;
    await importByKey(path.join(picked, "embedded.gltf"));
    await until(async () => (await attr(session, "[data-d3-scene]", "data-d3-loaded")) === "2", `the glTF did not load: ${await status()}`, 120000);
    assert.equal(await attr(session, "[data-d3-active]", "data-d3-tris"), "1");
  });

  for (const [name, refusal] of [
    ["broken.obj", "«broken.obj» не добавлен: файл повреждён или это не модель OBJ — строка 3 ссылается на вершину 7, а вершин к этому месту 2."],
    ["fake.png", "«fake.png» не добавлен: файл повреждён или это не картинка PNG — в начале нет метки PNG."],
  ]) {
    test(`${name} is refused with its reason and not kept`, async () => {
      const { session } = program;
      await importByKey(path.join(picked, name));
      await until(async () => (await status()) === refusal, `no refusal: ${await status()}`, 60000);
      writeFileSync(path.join(process.env.QN_SHOTS ?? os.tmpdir(), `qn-three-refused-${name}.png`), await session.takeScreenshot(), "base64");
      assert.equal(await attr(session, "[data-d3-scene]", "data-d3-models"), "2");
      assert.ok(!(await mediaNames()).includes(name), `${name} got a media row`);
      const kept = filesUnder(unit.root).filter((f) => path.basename(f).startsWith(name.replace(/\..*$/, "")));
      assert.deepEqual(kept, []);
    });
  }
});
