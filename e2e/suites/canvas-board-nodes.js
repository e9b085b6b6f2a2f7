// The board editor's nodes and links in the real window, on a task whose
// canvas tab is open in the canvas area: node menus, wires, prompts and node
// groups; spaces that show task canvases; grouping and merging; pasted SVG;
// frames exported as PNG, SVG, 16-bit PNG and EXR; comments, the item menu,
// review sessions, and a notes page's frame block. The items and their
// editing are in canvas-board.js.
import assert from "node:assert/strict";
import path from "node:path";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { before, describe, test } from "node:test";
import { spawn, spawnSync } from "node:child_process";
import { pageValue, readStoredDoc, stretched } from "../lib/session.js";
import { dragFilesOnto } from "../lib/soak.js";
import { pickInDialog, pointer, typeText, visibleWindows, xdotool } from "../lib/x11.js";
import { boardHarness, waitFor, scratch, sleep, shoot, writePng, readPng, probePicture, rawSamples, QUARTERS, PNG } from "../lib/canvas-board.js";

describe("canvas board: nodes, spaces and what leaves the board", { timeout: stretched(900000) }, () => {
  const board = boardHarness();
  const { hook, items, item, storedBoard, setBoard, setView, viewNow, area, onScreen, elementAt, held, drag, dragBoard, clickBoard, key, clickUntil, pickerWithTask, typeSeen, pick, selection, clipboardOffers, mediaFile, spyCommands, screenColours, keepAreas, takeKeys, inInspector, toggleInspector, pressInInspector, engineFlags, startEngine, setFolderProject } = board;
  let s;
  let made;
  let win;
  before(() => {
    ({ s, made, win } = board.current());
  });

  test("the add-node menu makes nodes; wires are drawn from a port, refused into the node itself, cut by the knife, and a node dropped on a wire goes into it", async () => {
    await setBoard({ v: 2, items: [] });
    await setView({ x: 0, y: 0, k: 0.5 });
    const a = await area();
    const wires = () => hook("return c.nodes.wires();");
    const toasts = () => pageValue(s, "return [...document.querySelectorAll('.qn-toast__msg')].map((e) => e.textContent);");
    /** Opens the menu with the toolbar's button and picks an entry, the view panned so each node lands apart. */
    const addNode = async (entry, viewX, viewY, group, opened = null) => {
      await viewNow({ x: viewX, y: viewY, k: 0.5 });
      const before = (await items()).length;
      await pointer.clickChained(await elementAt("[data-canvas^='page:'] [data-nodes-button]"));
      await waitFor(s, () => pageValue(s, "return !!document.querySelector('[data-node-menu]');"), "the add-node menu does not open");
      if (group) {
        await pointer.clickChained(await elementAt(`[data-node-group="${group}"] button`));
        await waitFor(s, () => pageValue(s, "return !!document.querySelector(arguments[0]);", `[data-node-entry="${entry}"]`), "the group does not open");
        if (opened) await opened();
      }
      await pointer.clickChained(await elementAt(`[data-node-entry="${entry}"]`));
      const made = await waitFor(s, async () => ((await items()).length === before + 1 ? (await items())[before] : false), `no ${entry} node was made`);
      assert.equal(made.type, "gen");
      return made;
    };
    const prompt = await addNode("prompt", 0, 0);
    // The image group lists the catalogue's models, cloud ones first, the retired one left out.
    const menuModels = [];
    const model = await addNode("model:cloud-gpt-image", -400, 0, "image", async () => {
      menuModels.push(...(await pageValue(s, "return [...document.querySelectorAll('[data-node-menu] [data-node-entry^=\"model:\"]')].map((e) => e.dataset.nodeEntry);")));
    });
    assert.deepEqual(menuModels.slice(0, 3), ["model:cloud-gpt-image", "model:cloud-nano-banana", "model:cloud-flux"]);
    assert.ok(menuModels.includes("model:z-image-turbo") && !menuModels.includes("model:qwen-image") && !menuModels.includes("model:cloud-kling"), `image models ${menuModels}`);
    assert.deepEqual([prompt.kind, prompt.k, model.kind, model.provider, model.inputs], ["prompt", 2.025, "model", "cloud-gpt-image", []]);
    // Each centred on the middle of the board area as the view stood then: 400 pixels at k 0.5 apart.
    assert.ok(Math.abs(model.x - prompt.x - 800) <= 1 && Math.abs(prompt.x + prompt.w / 2 - a.w) <= 2, `nodes at ${prompt.x} and ${model.x} in an area ${a.w} wide`);
    await viewNow({ x: 40, y: 20, k: 0.5 });
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(arguments[0]);", `[data-genport="${model.id}|in|0"]`), "the model's free slot is not drawn");
    const port = (side, id, slot = 0) => elementAt(`[data-genport="${id}|${side}|${slot}"]`);
    await drag(await port("out", prompt.id), await port("in", model.id), [], 6);
    await waitFor(s, async () => JSON.stringify((await wires()).map((w) => [w.id, w.kind, w.dead])) === JSON.stringify([[`${prompt.id}>${model.id}`, "text", null]]), "the drag did not wire the prompt into the model");
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(arguments[0]);", `[data-genwire="${prompt.id}>${model.id}"] path`), "the wire is not drawn");
    await shoot(s, "canvas-nodes-wired");
    // Into itself: the message, and nothing stored.
    const head = await elementAt(`[data-item="${model.id}"] .cv-gencard__head`);
    await drag(await port("out", model.id), { x: head.x - 40, y: head.y + 60 }, [], 6);
    await waitFor(s, async () => (await toasts()).includes("нода не подключается сама к себе"), "the self-wire message is not shown");
    assert.deepEqual((await item(model.id)).inputs, [prompt.id]);
    assert.deepEqual(await hook("return c.nodes.validate(arguments[0], arguments[0]);", model.id), { key: "cv.node.self_wire", text: "нода не подключается сама к себе" });
    // The knife: Ctrl with the left button across the wire's middle.
    const mid = async (id) => {
      const m = await pageValue(s, "const p = document.querySelector(arguments[0]); const l = p.getTotalLength(); const q = p.getPointAtLength(l / 2); return { x: q.x, y: q.y };", `[data-genwire="${id}"] .cv-wire__line`);
      return onScreen(m.x, m.y);
    };
    const cutAt = await mid(`${prompt.id}>${model.id}`);
    await drag({ x: cutAt.x, y: cutAt.y - 60 }, { x: cutAt.x, y: cutAt.y + 60 }, ["ctrl"], 6);
    await waitFor(s, async () => (await wires()).length === 0 && (await item(model.id)).inputs.length === 0, "the knife did not cut the wire");
    await waitFor(s, async () => (await toasts()).includes("Связь отключена"), "the knife's message is not shown");
    // Wired again, then an enhancer dropped onto the wire goes into it and the model makes room.
    await drag(await port("out", prompt.id), await port("in", model.id), [], 6);
    await waitFor(s, async () => (await wires()).length === 1, "the prompt was not wired again");
    const enh = await addNode("enhance", -200, -200);
    await viewNow({ x: 40, y: 20, k: 0.5 });
    const modelX = (await item(model.id)).x;
    const target = await mid(`${prompt.id}>${model.id}`);
    const grab = await elementAt(`[data-item="${enh.id}"] .cv-gencard__head`);
    const centre = await elementAt(`[data-item="${enh.id}"]`);
    await drag(grab, { x: target.x + (grab.x - centre.x), y: target.y + (grab.y - centre.y) }, [], 6);
    await waitFor(s, async () => {
      const w = (await wires()).map((x) => x.id).sort();
      return JSON.stringify(w) === JSON.stringify([`${enh.id}>${model.id}`, `${prompt.id}>${enh.id}`].sort());
    }, "the dropped enhancer did not go into the wire");
    const e = await item(enh.id);
    const m = await item(model.id);
    assert.ok(m.x >= e.x + e.w + 40 && m.x > modelX, `the model did not make room: enhancer ${e.x}+${e.w}, model ${modelX} → ${m.x}`);
    await shoot(s, "canvas-nodes-inserted");
    await waitFor(s, () => storedBoard().items.filter((i) => i.type === "gen").length === 3, "the nodes are not stored");
    // A loaded graph keeps a wire that no longer passes and draws it dead with its reason.
    const node = (id, kind, x, y, extra = {}) => ({ id, type: "gen", kind, x, y, k: 1, w: 230, h: 132, text: "", provider: "", opts: null, inputs: [], ...extra });
    await setBoard({ v: 2, items: [
      node("gp", "prompt", 0, 0, { text: "рыжий кот на подоконнике" }),
      { id: "gi", type: "img", x: 0, y: 200, w: 160, h: 120, src: PNG },
      { id: "go", type: "img", x: 0, y: 360, w: 160, h: 120, src: PNG, mute: true },
      node("ge", "elements", 0, 520, { sets: [], active: null }),
      node("gm", "model", 420, 120, { inputs: ["gp", "gi", "go", "ge"] }),
    ] });
    await viewNow({ x: 40, y: 20, k: 1 });
    const dead = await waitFor(s, async () => {
      const w = await wires();
      return w.length === 4 ? Object.fromEntries(w.map((x) => [x.id, x.dead])) : false;
    }, "the loaded graph's wires are not derived");
    assert.deepEqual(dead["go>gm"], "cv.node.src_off");
    assert.equal(dead["gp>gm"], null);
    // A model node without a model says so on its card's run button, which carries the wired prompt.
    const foot = await waitFor(s, () => pageValue(s, `const c = document.querySelector('[data-item="gm"]'); const b = c && c.querySelector("[data-gen-go]");
      return b ? { title: c.querySelector("[data-gen-title]").textContent, disabled: b.disabled, why: b.title, prompt: b.querySelector(".cv-gencard__prompt").textContent } : null;`), "the model card has no run button");
    assert.deepEqual(foot, { title: "Модель", disabled: true, why: "Сначала выберите модель", prompt: "рыжий кот на подоконнике" });
    await shoot(s, "canvas-nodes-graph");
    // The node's inspector tells the same reason in its run section.
    await takeKeys(["gm"]);
    await toggleInspector(true);
    await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.textContent === 'Сначала выберите модель';", inInspector("[data-gen-inspector='gm'] [data-gen-insp-block]")), "the node's inspector does not tell why it cannot run");
    await shoot(s, "canvas-nodes-graph-inspector");
    await toggleInspector(false);
    // Every other kind draws its own body on its card.
    const kinds = ["enhance", "skill", "doc", "upscale", "worldlabs"];
    await setBoard({ v: 2, items: [
      node("ke", "enhance", 0, 0, { inputs: ["kp"], sys: "Пиши коротко." }),
      node("kp", "prompt", -300, 0, { text: "кот" }),
      node("ks", "skill", 300, 0, { fileName: "стиль.md", src: "/tmp/стиль.md", text: "Только тёплые тона." }),
      // Below the enhancer as it grows to its body.
      node("kd", "doc", 0, 260, { fileName: "сценарий.pdf", src: "/tmp/сценарий.pdf", text: "Сцена 1. Утро.", docPages: 2 }),
      node("ku", "upscale", 300, 260),
      node("kw", "worldlabs", 600, 260, { refs: [{ path: "/tmp/двор.png" }] }),
    ] });
    await viewNow({ x: 360, y: 60, k: 1 });
    const bodies = await waitFor(s, async () => {
      const b = await pageValue(s, "return [...document.querySelectorAll('[data-gen-body]')].map((e) => e.dataset.genBody);");
      return kinds.every((k) => b.includes(k)) ? b : false;
    }, "a node kind draws no body");
    assert.equal(bodies.length, kinds.length);
    assert.equal(await pageValue(s, "return document.querySelector('[data-item=\"ke\"] [data-gen-sys]').dataset.genSys;"), "own");
    // A body taller than the card grows the node; the prompt node keeps the size it was given.
    await waitFor(s, async () => (await item("kd")).h > 132 && (await item("kw")).h > 132, "the document and World Labs nodes did not grow to their bodies");
    assert.equal((await item("kp")).h, 132);
    await shoot(s, "canvas-node-kinds");
    // The next case starts from this view without waiting for it to be drawn.
    await viewNow({ x: 40, y: 20, k: 1 });
  });

  test("typing @ in a prompt node lists the pictures of its model; the arrow keys and Enter put one in, and leaving stores it", async () => {
    const node = (id, kind, x, y, extra = {}) => ({ id, type: "gen", kind, x, y, k: 1, w: 230, h: 132, text: "", provider: "", opts: null, inputs: [], ...extra });
    await setBoard({ v: 2, items: [
      node("tp", "prompt", 0, 0, { text: "кот под" }),
      { id: "ti", type: "img", x: 0, y: 200, w: 160, h: 120, src: PNG },
      { id: "tj", type: "img", x: 0, y: 360, w: 160, h: 120, src: PNG },
      node("tm", "model", 420, 120, { provider: "cloud-gpt-image", inputs: ["tp", "ti", "tj"], refNames: { tj: "Зонтик" } }),
    ] });
    await setView({ x: 40, y: 20, k: 1 });
    const field = '[data-item="tp"] [data-tag-field]';
    const state = () => pageValue(s, `const f = document.querySelector(arguments[0]); if (!f) return null;
      return { open: f.dataset.tagOpen, value: f.querySelector("textarea").value, focused: document.activeElement === f.querySelector("textarea"),
        rows: [...f.querySelectorAll("[data-tag-row]")].map((r) => r.dataset.tagRow), active: f.querySelector("[data-tag-list]")?.dataset.tagActive ?? null,
        marks: [...f.querySelectorAll("[data-tag-mark]")].map((m) => m.textContent + ":" + m.dataset.tagMark) };`, field);
    await waitFor(s, async () => (await state())?.value === "кот под", "the prompt node's field is not drawn");
    await pointer.clickChained(await elementAt(`${field} textarea`));
    await waitFor(s, async () => (await state()).focused, "the click did not focus the prompt");
    key("ctrl+End");
    typeText(" @", 40);
    const listed = await waitFor(s, async () => {
      const st = await state();
      return st.open === "1" && st.value === "кот под @" ? st : false;
    }, "typing @ did not open the list");
    assert.deepEqual([listed.rows, listed.active], [["@Image1", "@Зонтик"], "@Image1"]);
    key("Down");
    await waitFor(s, async () => (await state()).active === "@Зонтик", "the down arrow did not move to the second row");
    await shoot(s, "canvas-node-tag-list");
    key("Return");
    const put = await waitFor(s, async () => {
      const st = await state();
      return st.value === "кот под @Зонтик " && st.open === "" ? st : false;
    }, "Enter did not put the tag in");
    assert.deepEqual(put.marks, ["@Зонтик:ok"]);
    await shoot(s, "canvas-node-tag-put");
    await clickBoard(900, 700);
    await waitFor(s, async () => (await item("tp")).text === "кот под @Зонтик ", "leaving the field did not store the prompt");
    // The model card's settings: a shape picked on the card is stored and shown beside its title.
    const badge = () => pageValue(s, "return document.querySelector('[data-item=\"tm\"] [data-gen-shape]')?.textContent ?? null;");
    await waitFor(s, async () => (await badge()) === "16:9 · 2K", "the model card does not show its shape and size");
    await pointer.clickChained(await elementAt('[data-item="tm"] [data-gen-settings]'));
    await waitFor(s, () => pageValue(s, "return !!document.querySelector('[data-item=\"tm\"] [data-popt-shape=\"1:1\"]');"), "the settings toggle did not open the picture options");
    await shoot(s, "canvas-node-settings");
    await pointer.clickChained(await elementAt('[data-item="tm"] [data-popt-shape="1:1"]'));
    await waitFor(s, async () => (await item("tm")).opts?.shape === "1:1", "the picked shape is not stored");
    await waitFor(s, async () => (await badge()) === "1:1 · 2K", "the card's title does not show the picked shape");
  });

  test("the AI edit panel's whip adds the picture it is let go over; a model card's chips cut their link; Ctrl+M mutes the selected nodes as one step", async () => {
    const node = (id, kind, x, y, extra = {}) => ({ id, type: "gen", kind, x, y, k: 1, w: 230, h: 132, text: "", provider: "", opts: null, inputs: [], ...extra });
    await setBoard({ v: 2, items: [
      { id: "wa", type: "img", name: "Кадр", x: 0, y: 0, w: 160, h: 120, src: PNG },
      { id: "wb", type: "img", name: "Шляпа", x: 320, y: 0, w: 160, h: 120, src: PNG },
      node("wp", "prompt", 0, 220, { text: "кот в шляпе" }),
      node("wm", "model", 360, 220, { provider: "cloud-gpt-image", inputs: ["wp", "wb"] }),
    ] });
    await setView({ x: 40, y: 40, k: 1 });
    await clickBoard(80, 60);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["wa"]', "the picture is not selected");
    key("bracketright");
    const whipCss = "[data-canvas^='page:'] [data-inspector] [data-neuro-panel='wa'] [data-neuro-whip]";
    await waitFor(s, () => pageValue(s, "const e = document.querySelector(arguments[0]); if (!e) return false; e.scrollIntoView({ block: 'center' }); return true;", whipCss), "the AI edit panel shows no whip");
    // Pressed on the whip and pulled over the other picture: the cord lights it, the release adds it.
    const from = await elementAt(whipCss);
    const to = await onScreen(400, 60);
    pointer.moveTo(from.x, from.y);
    pointer.down();
    await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.dataset.neuroWhip === 'pulling';", whipCss), "the press did not start the whip");
    for (let i = 1; i <= 5; i += 1) pointer.moveTo(from.x + ((to.x - from.x) * i) / 5, from.y + ((to.y - from.y) * i) / 5);
    await waitFor(s, async () => (await pageValue(s, "return document.querySelector('[data-neuro-cord]')?.dataset.neuroCord ?? null;")) === "wb", "the cord does not find the picture under the pointer");
    await shoot(s, "canvas-neuro-whip");
    pointer.up();
    await waitFor(s, async () => JSON.stringify((await item("wa")).neuroRefs?.map((r) => [r.itemId, r.name])) === JSON.stringify([["wb", "Шляпа"]]), "the release did not add the picture as a reference");
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(\"[data-neuro-panel='wa'] [data-neuro-ref]\") && !document.querySelector('[data-neuro-cord]');"), "the panel does not list the reference");
    await shoot(s, "canvas-neuro-refs");
    key("bracketright");
    await waitFor(s, () => pageValue(s, "return !document.querySelector('[data-canvas^=\"page:\"] [data-inspector]');"), "the inspector did not close");
    // The model card numbers its inputs; the picture's cross cuts that link alone.
    const chips = () => pageValue(s, "return [...document.querySelectorAll('[data-item=\"wm\"] [data-gen-chip]')].map((c) => c.textContent);");
    await waitFor(s, async () => JSON.stringify(await chips()) === JSON.stringify(["1промпт✕", "2Шляпа✕"]), "the model card does not show its inputs");
    await shoot(s, "canvas-node-chips");
    await pointer.clickChained(await elementAt('[data-item="wm"] [data-gen-chip="wb"] [data-gen-chip-cut]'));
    await waitFor(s, async () => JSON.stringify((await item("wm")).inputs) === '["wp"]', "the chip's cross did not cut the link");
    // Both nodes selected, Ctrl+M takes them out of the chain, and one undo brings both back.
    await pointer.clickChained(await elementAt('[data-item="wp"] .cv-gencard__head'));
    await held(["shift"], async () => pointer.clickChained(await elementAt('[data-item="wm"] .cv-card__name')));
    await waitFor(s, async () => JSON.stringify([...(await selection())].sort()) === '["wm","wp"]', "the two nodes are not selected");
    key("ctrl+m");
    await waitFor(s, async () => (await item("wp")).mute === true && (await item("wm")).mute === true, "Ctrl+M did not mute the selected nodes");
    await waitFor(s, () => pageValue(s, "return document.querySelectorAll('[data-gen-mute=\"on\"]').length === 2;"), "the cards do not show they are muted");
    key("ctrl+z");
    await waitFor(s, async () => (await item("wp")).mute !== true && (await item("wm")).mute !== true, "one undo did not bring both nodes back");
    await waitFor(s, () => storedBoard().items.some((i) => i.id === "wa" && i.neuroRefs?.length === 1), "the reference is not stored");
  });

  test("files dropped from the desktop go into a World Labs node's material and tie a skill node's file, which ↻ reads again", async () => {
    const node = (id, kind, x, y, extra = {}) => ({ id, type: "gen", kind, x, y, k: 1, w: 230, h: 200, text: "", provider: "", opts: null, inputs: [], ...extra });
    await setBoard({ v: 2, items: [node("dw", "worldlabs", 0, 0, { refs: [] }), node("ds", "skill", 320, 0, { src: "", fileName: "" })] });
    await setView({ x: 40, y: 40, k: 1 });
    /** The page point of an element's middle, as the drag source wants it. */
    const inPage = (css) => waitFor(s, () => pageValue(s, "const e = document.querySelector(arguments[0]); if (!e) return null; const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };", css), `no ${css}`);
    const picture = path.join(scratch, "двор.png");
    writePng(picture, 8, 8);
    assert.match(await dragFilesOnto(win, await inPage('[data-item="dw"] [data-gen-wl-count]'), [picture]), /drop ok/);
    await waitFor(s, async () => JSON.stringify((await item("dw")).refs?.map((r) => [r.path, r.name])) === JSON.stringify([[picture, "двор.png"]]), "the dropped picture is not in the material");
    assert.equal((await items()).length, 2, "the board placed the dropped file as an item as well");
    const skill = path.join(scratch, "стиль.md");
    writeFileSync(skill, "Только тёплые тона.");
    assert.match(await dragFilesOnto(win, await inPage('[data-item="ds"] [data-gen-skill-text]'), [skill]), /drop ok/);
    await waitFor(s, async () => { const n = await item("ds"); return n.src === skill && n.fileName === "стиль.md" && n.text === "Только тёплые тона."; }, "the dropped file is not tied and read");
    await shoot(s, "canvas-node-drops");
    // Edited elsewhere, the file is read again on ↻.
    writeFileSync(skill, "Только холодные тона.");
    await pointer.clickChained(await elementAt('[data-item="ds"] [data-gen-reread]'));
    await waitFor(s, async () => (await item("ds")).text === "Только холодные тона.", "↻ did not read the file again");
    await waitFor(s, () => pageValue(s, "return document.querySelector('[data-item=\"ds\"] [data-gen-skill-text]')?.textContent;").then((t) => t === "Только холодные тона."), "the card does not show the new text");
  });

  /** The tabs as they are now, put back when the case ends, passed or not, for the cases that follow on this program. */
  const keepTabs = async (t) => {
    const before = await pageValue(s, "return window.__qnTest.store.getState().data.workspaces;");
    t.after(() => pageValue(s, "const st = window.__qnTest.store.getState(); st.persist({ ...st.data, tasks: st.data.tasks.filter((t) => t.id !== 't2'), workspaces: arguments[0] });", before));
  };

  test("a picture moved onto an elements node becomes an element filed under «Элементы»; nodes join a node group in its frame and leave it dragged out", async () => {
    const node = (id, kind, x, y, extra = {}) => ({ id, type: "gen", kind, x, y, k: 1, w: 230, h: 132, text: "", provider: "", opts: null, inputs: [], ...extra });
    const toasts = () => pageValue(s, "return [...document.querySelectorAll('.qn-toast__msg')].map((e) => e.textContent);");
    const data = () => pageValue(s, "return window.__qnTest.store.getState().data;");
    // Element sets live in a project's library: the task joins a project for the elements part, and leaves it after.
    const inProject = (on) => pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data; const on = arguments[0];
      const tasks = d.tasks.map((t) => { if (t.id !== "t1") return t; const { projectId, ...rest } = t; return on ? { ...rest, projectId: "pr1" } : rest; });
      st.persist({ ...d, projects: on ? [...d.projects, { id: "pr1", name: "Фильм", color: "#5FB3A1" }] : d.projects.filter((p) => p.id !== "pr1"), tasks });`, on);
    await inProject(true);
    try {
      await setBoard({ v: 2, items: [
        node("ge", "elements", 0, 0, { sets: [], active: null }),
        { id: "gq", type: "img", name: "Кадр", x: 500, y: 0, w: 160, h: 120, src: PNG },
      ] });
      await viewNow({ x: 40, y: 40, k: 1 });
      await waitFor(s, () => pageValue(s, "return !!document.querySelector('[data-item=\"ge\"] .cv-gencard__elements');"), "the elements node is not drawn");
      await dragBoard([580, 60], [115, 80], [], 6);
      const added = await waitFor(s, async () => {
        const n = await item("ge");
        const d = await data();
        const set = n.sets?.length === 1 && d.elementSets.find((x) => x.id === n.sets[0]);
        return set && set.items.length === 1 ? { n, d, set } : false;
      }, "the picture did not become an element");
      assert.equal(added.set.name, "Набор 1");
      const row = added.d.media.find((m) => m.id === added.set.items[0].mediaId);
      const folder = added.d.mediaFolders.find((f) => f.id === row?.folderId);
      const top = added.d.mediaFolders.find((f) => f.id === folder?.parentId);
      assert.deepEqual([row?.name, folder?.name, top?.name, top?.projectId], ["Кадр.png", "Набор 1", "Элементы", "pr1"]);
      // The picture went back to where it was.
      const back = await item("gq");
      assert.deepEqual([back.x, back.y], [500, 0]);
      await waitFor(s, async () => (await toasts()).includes("В набор «Набор 1» добавлено: 1"), "the add is not told");
      await waitFor(s, () => pageValue(s, "const i = document.querySelector('[data-item=\"ge\"] [data-el-item] img'); return !!i && i.complete && i.naturalWidth > 0;"), "the element's tile does not show its picture");
      await shoot(s, "canvas-elements-added");

      // A picture on the desktop's clipboard pasted into the focused panel goes into its active set, one undo step of its own.
      const png = path.join(scratch, "pasted.png");
      spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=yellow:s=32x24", "-frames:v", "1", "-y", png], { timeout: 30000 });
      const clip = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png], { stdio: "ignore" });
      try {
        await clipboardOffers("image/png");
        // Beside the tile, on the panel itself: the tile's picture keeps the focus where it was.
        const [panel, tile] = await Promise.all(['[data-item="ge"] [data-el-panel]', '[data-item="ge"] [data-el-item]'].map(elementAt));
        await pointer.clickChained({ x: panel.x + 20, y: tile.y });
        await waitFor(s, () => pageValue(s, "return !!document.activeElement?.closest('[data-item=\"ge\"] [data-el-panel]');"), "the click did not focus the elements panel");
        key("ctrl+v");
        const pasted = await waitFor(s, async () => {
          const d = await data();
          const set = d.elementSets.find((x) => x.id === added.set.id);
          return set?.items.length === 2 ? { d, set } : false;
        }, "the pasted picture did not join the active set");
        const row = pasted.d.media.find((m) => m.id === pasted.set.items[1].mediaId);
        assert.equal(pasted.d.mediaFolders.find((f) => f.id === row?.folderId)?.name, "Набор 1");
        assert.equal((await items()).length, 2, "the paste also landed on the board");
      } finally {
        if (clip.exitCode === null) clip.kill();
      }
      key("ctrl+z");
      await waitFor(s, async () => (await data()).elementSets.find((x) => x.id === added.set.id)?.items.length === 1, "undo did not take the pasted element back");
      // One more undo takes the new set and the node's tab back.
      key("ctrl+z");
      await waitFor(s, async () => (await item("ge")).sets.length === 0 && !(await data()).elementSets.some((x) => x.id === added.set.id), "undo did not take the set back");
    } finally {
      await inProject(false);
    }

    await setBoard({ v: 2, items: [
      { id: "gg", type: "group", name: "Свет", gnode: true, color: "#4C9AFF", parentId: null },
      node("na", "prompt", 0, 300, { parentId: "gg", text: "утро" }),
      node("nb", "prompt", 300, 300, { parentId: "gg", text: "вечер" }),
      node("nc", "prompt", 800, 300, { text: "ночь" }),
    ] });
    await viewNow({ x: 40, y: -200, k: 1 });
    await waitFor(s, () => pageValue(s, "return !!document.querySelector('[data-gnode=\"gg\"]');"), "the node group's frame is not drawn");
    const head = (id) => elementAt(`[data-item="${id}"] .cv-gencard__head`);
    // A free node released with the pointer inside the frame joins the group.
    await drag(await head("nc"), await onScreen(420, 320), [], 6);
    await waitFor(s, async () => (await item("nc")).parentId === "gg", "the node released in the frame did not join the group");
    // A node of the group (entered with a second click) dragged out of every frame leaves it.
    await pointer.clickChained(await head("na"));
    await waitFor(s, async () => JSON.stringify(await selection()) === JSON.stringify(["gg"]), "a click on a grouped node does not pick its group");
    await pointer.clickChained(await head("na"));
    await waitFor(s, async () => JSON.stringify(await selection()) === JSON.stringify(["na"]), "a second click does not enter the group");
    await drag(await head("na"), await onScreen(100, 700), [], 6);
    await waitFor(s, async () => (await item("na")).parentId === null, "the node dragged out did not leave the group");
    assert.equal((await item("nb")).parentId, "gg");
    // The group's inspector: its name and the six colours; a picked colour is stored and drawn.
    await clickBoard(1200, 900);
    await hook("return c.select(['gg']);");
    key("bracketright");
    const inInspector = (css) => `[data-canvas^='page:'] [data-inspector] ${css}`;
    const colours = await waitFor(s, () => pageValue(s, "const l = [...document.querySelectorAll(arguments[0])]; return l.length ? l.map((e) => e.dataset.gnodeColour) : false;", inInspector("[data-gnode-colour]")), "the group inspector shows no colours");
    assert.deepEqual(colours, ["#F2A33C", "#4C9AFF", "#3FB950", "#A371F7", "#F778BA", "#8B949E"]);
    assert.equal(await pageValue(s, "return document.querySelector(arguments[0]).value;", inInspector("[data-gnode-name]")), "Свет");
    await pointer.clickChained(await elementAt(inInspector("[data-gnode-colour='#3FB950']")));
    await waitFor(s, async () => (await item("gg")).color === "#3FB950", "the picked colour is not stored");
    // Selected, the frame is in the theme's accent and its label in the group's colour.
    const frameLook = () => pageValue(s, "const f = document.querySelector('[data-gnode=\"gg\"]'); return f ? { border: getComputedStyle(f).borderTopColor, label: getComputedStyle(f.querySelector('[data-title]')).color } : null;");
    await waitFor(s, async () => { const l = await frameLook(); return l?.label === "rgb(63, 185, 80)" && l.border !== l.label; }, "the selected frame is not drawn in the accent with its label in the picked colour");
    await shoot(s, "canvas-node-group");
    key("bracketright");
    await waitFor(s, () => pageValue(s, "return !document.querySelector('[data-canvas^=\"page:\"] [data-inspector]');"), "the inspector did not close");
    await clickBoard(1200, 900);
    await waitFor(s, async () => (await frameLook())?.border === "rgb(63, 185, 80)", "the frame is not drawn in the picked colour once the group is left");
    // A double click on the label renames the group in place.
    const label = await elementAt('[data-gnode="gg"] [data-title]');
    pointer.moveTo(label.x, label.y);
    pointer.doubleClick();
    await waitFor(s, () => pageValue(s, "return document.activeElement?.classList.contains('cv-gnode__field') ?? false;"), "the label gives no name field");
    key("ctrl+a");
    typeText("Scene", 40);
    key("Return");
    await waitFor(s, async () => (await item("gg")).name === "Scene", "the name typed on the label is not stored");
  });

  test("every node card at its smallest size keeps its head's height, its input preview or a strip of its result with the pager, its foot inside the card and its element names in view", async () => {
    const node = (id, kind, x, y, extra = {}) => ({ id, type: "gen", kind, x, y, k: 1, w: 230, h: 132, text: "", provider: "", opts: null, inputs: [], ...extra });
    const results = [{ id: "r1", src: PNG, kind: "image", w: 4, h: 4 }, { id: "r2", src: PNG, kind: "image", w: 4, h: 4 }];
    const names = ["Кот", "Шляпа", "Зонтик", "Фонарь", "Лодка", "Маяк", "Чайка"];
    const set = { id: "es1", projectId: "pr1", name: "Герои", rev: 1, items: names.map((name, i) => ({ id: `ei${i}`, mediaId: `em${i}`, name, rev: 1 })) };
    const inProject = (on) => pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data; const on = arguments[0]; const set = arguments[1];
      const tasks = d.tasks.map((t) => { if (t.id !== "t1") return t; const { projectId, ...rest } = t; return on ? { ...rest, projectId: "pr1" } : rest; });
      st.persist({ ...d, projects: on ? [...d.projects, { id: "pr1", name: "Фильм", color: "#5FB3A1" }] : d.projects.filter((p) => p.id !== "pr1"), tasks,
        elementSets: on ? [...(d.elementSets ?? []), set] : (d.elementSets ?? []).filter((x) => x.id !== set.id) });`, on, set);
    // What each card's layout gives, in screen pixels at zoom 1.
    const measure = () => pageValue(s, `const box = (e) => { if (!e) return null; const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, h: r.height }; };
      return Object.fromEntries([...document.querySelectorAll("[data-canvas^='page:'] .cv-card--gen")].map((c) => {
        const tiles = c.querySelector(".qn-elpanel__tiles");
        return [c.closest("[data-item]").dataset.item, { card: box(c), head: box(c.querySelector(".cv-gencard__head")), foot: box(c.querySelector(".cv-gencard__foot")),
          preview: box(c.querySelector("[data-gen-preview]")), shown: box(c.querySelector("[data-gen-shown]")), tiles: box(tiles),
          result: box(c.querySelector("[data-gen-badge]")), pager: box(c.querySelector("[data-gen-pos]")?.parentElement),
          why: box(c.querySelector(".cv-gencard__why")), body: box(c.querySelector("[data-gen-body]")), chips: box(c.querySelector(".cv-gencard__chips")),
          names: tiles ? [...tiles.querySelectorAll("[data-el-item] .qn-refname__tag")].map(box) : [] }];
      }));`);
    const inside = (inner, outer) => !!inner && !!outer && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5 && inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;
    await inProject(true);
    try {
      await setBoard({ v: 2, items: [
        { id: "zi", type: "img", name: "Кадр", x: 0, y: 0, w: 160, h: 120, src: PNG },
        node("zp", "prompt", 0, 180, { text: "рыжий кот в шляпе на причале, закат, длинные тени и туман над водой" }),
        node("zm", "model", 300, 0, { provider: "cloud-gpt-image", inputs: ["zp", "zi"] }),
        node("zr", "model", 300, 180, { provider: "cloud-gpt-image", inputs: ["zp", "zi"], results, pick: 1 }),
        // A model that draws from text alone adds its note line: the most crowded card.
        node("zt", "model", 1200, 0, { provider: "z-image-turbo", inputs: ["zp", "zi"], results }),
        // No model chosen yet: the model list above the chips.
        node("zn", "model", 1200, 180, { inputs: ["zp", "zi"] }),
        node("zu", "upscale", 600, 0, { inputs: ["zi"] }),
        node("zv", "upscale", 600, 320, { inputs: ["zi"], results }),
        node("zl", "elements", 900, 0, { sets: ["es1"], active: "es1" }),
        node("ze", "enhance", 900, 180, { inputs: ["zp"] }),
        { id: "zg", type: "group", name: "Свет", gnode: true, color: "#4C9AFF", parentId: null },
        node("za", "prompt", 0, 420, { parentId: "zg", text: "утро" }),
        node("zb", "prompt", 300, 420, { parentId: "zg", text: "вечер" }),
      ] });
      await viewNow({ x: 40, y: 60, k: 1 });
      const cards = ["zp", "zm", "zr", "zt", "zn", "zu", "zv", "zl", "ze", "za", "zb"];
      const seen = await waitFor(s, async () => {
        const m = await measure();
        return cards.every((id) => m[id]) && m.zm.preview && m.zr.shown && m.zt.shown && m.zv.shown && m.zl.names.length === names.length ? m : false;
      }, "the cards are not all drawn");
      await shoot(s, "canvas-node-cards-smallest");
      for (const id of ["zm", "zr", "zt", "zn", "zu", "zv"]) assert.ok(inside(seen[id].foot, seen[id].card), `the foot of ${id} leaves its card: ${JSON.stringify([seen[id].foot, seen[id].card])}`);
      for (const id of cards) assert.ok(Math.abs(seen[id].head.h - 24) < 0.5, `the head of ${id} is ${seen[id].head.h} high`);
      for (const id of ["zm", "zu"]) assert.ok(seen[id].preview.h >= 20, `the input preview of ${id} keeps ${seen[id].preview.h} px`);
      // Every card with results, the text-only model with its blocked run's reason the most crowded, keeps a strip of the shown
      // result that can be seen, and its pager inside the result's clip.
      assert.ok(inside(seen.zt.why, seen.zt.foot), "the text-only model's run is not blocked with its reason under the button");
      // The model's body gives way before its result, down to its row of input chips.
      for (const id of ["zm", "zr", "zt", "zn"]) assert.ok(inside(seen[id].chips, seen[id].body), `the input chips of ${id} are cut: ${JSON.stringify([seen[id].chips, seen[id].body])}`);
      for (const id of ["zr", "zt", "zv"]) {
        const { shown, result, pager, card, foot } = seen[id];
        assert.ok(inside(shown, card) && shown.bottom <= foot.top + 0.5, `the result of ${id} runs into its foot: ${JSON.stringify([shown, foot])}`);
        assert.ok(shown.h >= 20, `the shown result of ${id} keeps ${shown.h} px`);
        assert.ok(inside(pager, result) && inside(pager, card), `the pager of ${id} is cut off: ${JSON.stringify([pager, result])}`);
      }
      // On the strip the pager still takes a real click.
      await pointer.clickChained(await elementAt('[data-item="zr"] .cv-gencard__pager > button:first-child'));
      await waitFor(s, async () => (await item("zr")).pick === 0, "a click on the strip's pager did not page back");
      // The shown result's buttons, kept off the strip's picture, come with the pointer.
      await waitFor(s, () => pageValue(s, "return getComputedStyle(document.querySelector('[data-item=\"zr\"] .cv-gencard__resbar')).opacity === '1';"), "the strip's result buttons do not show under the pointer");
      // The first row of element tiles shows its names whole inside the scrolling area.
      const firstRow = seen.zl.names.filter((n) => Math.abs(n.top - seen.zl.names[0].top) < 1);
      assert.ok(firstRow.length > 1 && firstRow.every((n) => inside(n, seen.zl.tiles)), `element names cut off: ${JSON.stringify([firstRow, seen.zl.tiles])}`);
    } finally {
      await inProject(false);
    }
  });

  test("a space's board shows the task canvas it names, lists its items under it in the layers panel, and opens it as a tab", async (t) => {
    await setBoard({ v: 2, items: [{ id: "inner", type: "rect", name: "Внутри", x: 0, y: 0, w: 100, h: 80, fill: { on: true, color: "#4C8DFF", opacity: 1 } }] });
    const space = { v: 2, items: [{ id: "bd", type: "board", refKind: "task", refId: "t1", pageTabId: "cv1", x: 100, y: 100, w: 480, h: 340 }] };
    await keepTabs(t);
    await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data; const docs = d.workspaces.docs;
      st.persist({ ...d, spaces: [{ id: "sp", name: "Пространство", projectId: null, content: arguments[0] }],
        workspaces: { ...d.workspaces, active: "canvas", docs: { ...docs, tabs: [...docs.tabs, { id: "wsp", kind: "space", objectId: "sp", pageTabId: null }], activeTabId: "wsp" } } });`, JSON.stringify(space));
    const card = "[data-canvas^='space:'] .cv-card--board";
    const head = await waitFor(s, () => pageValue(s, `const c = document.querySelector(arguments[0]);
      if (!c) { const w = window.__qnTest.store.getState().data.workspaces; throw new Error(JSON.stringify({ active: w.active, tab: w.docs.activeTabId, canvases: [...document.querySelectorAll("[data-canvas]")].map((e) => e.dataset.canvas) })); }
      return [c.dataset.boardRef, c.querySelector('.cv-card__name').textContent, c.querySelector('.cv-board-bar span').textContent];`, card), "the space's board item is not drawn");
    assert.deepEqual(head, ["cv1", "Раскадровка", "☑️"]);
    await pointer.clickChained(await elementAt("[data-canvas^='space:'] [data-canvas-board]"));
    key("bracketleft");
    const rows = await waitFor(s, () => pageValue(s, "const rows = [...document.querySelectorAll('[data-canvas^=\"space:\"] [data-outliner] [data-row], [data-canvas^=\"space:\"] [data-outliner] [data-shown-row]')]; return rows.length === 2 ? rows.map((e) => e.dataset.row ?? 'shown:' + e.dataset.shownRow) : false;"), "the layers panel does not list the board's canvas");
    assert.deepEqual(rows, ["bd", "shown:inner"]);
    key("bracketleft");
    await pickerWithTask();
    const listed = await pageValue(s, "const p = document.querySelector('[data-space-picker]'); return [p.querySelector('[data-pick-object=\"t1\"]').textContent, [...p.querySelectorAll('[data-pick-page]')].map((e) => e.textContent)];");
    assert.deepEqual(listed, ["☑️Раскадровка⠿", ["🎨 Холст 1"]]);
    await shoot(s, "canvas-space-picker");
    key("Escape");
    await pointer.clickChained(await elementAt(`${card} .cv-board-bar button`));
    await waitFor(s, () => pageValue(s, "const w = window.__qnTest.store.getState().data.workspaces.docs; const t = w.tabs.find((x) => x.id === w.activeTabId); return t.kind === 'task' && t.objectId === 't1' && t.pageTabId === 'cv1';"), "the board did not open its canvas as a tab");
  });

  test("a task dragged from the picker becomes a live board of its canvas, edited in place and in its own tab", async (t) => {
    await setBoard({ v: 2, items: [{ id: "inner", type: "rect", name: "Внутри", x: 0, y: 0, w: 200, h: 140, fill: { on: true, color: "#4C8DFF", opacity: 1 } }] });
    await keepTabs(t);
    const openSpace = () => pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data; const docs = d.workspaces.docs;
      st.persist({ ...d, workspaces: { ...d.workspaces, active: "canvas", docs: { ...docs, tabs: [...docs.tabs.filter((x) => x.id !== "wsl"), { id: "wsl", kind: "space", objectId: "sl", pageTabId: null }], activeTabId: "wsl" } } });`);
    await pageValue(s, `const st = window.__qnTest.store.getState();
      st.persist({ ...st.data, spaces: [...st.data.spaces.filter((x) => x.id !== "sl"), { id: "sl", name: "Пространство", projectId: null, content: '{"v":2,"items":[]}' }] });`);
    await openSpace();
    const byView = (key) => hook("return c.byView(arguments[0]);", key);
    await waitFor(s, async () => !!(await byView("space:sl")), "the space is not open");
    const spaceItems = () => pageValue(s, "const x = window.__qnTest.store.getState().data.spaces.find((y) => y.id === 'sl'); return JSON.parse(x.content).items;");
    const spaceBoard = "[data-canvas='space:sl'] [data-canvas-board]";
    const spaceArea = await area(spaceBoard);
    const dropAt = (fx, fy) => ({ x: win.x + spaceArea.x + spaceArea.w * fx, y: win.y + spaceArea.y + spaceArea.h * fy });
    const dragFromPicker = async (to) => {
      await pickerWithTask();
      await drag(await elementAt("[data-pick-object='t1']"), to, [], 16);
      await waitFor(s, () => pageValue(s, "return !document.querySelector('[data-space-picker]');"), "the picker stayed open after the drag");
    };

    await dragFromPicker(dropAt(0.35, 0.45));
    const placed = await waitFor(s, async () => {
      const list = await spaceItems();
      return list.length === 1 ? list[0] : false;
    }, "the drop placed no board item");
    assert.deepEqual([placed.type, placed.refKind, placed.refId, placed.pageTabId, placed.w, placed.h], ["board", "task", "t1", "cv1", 480, 340]);
    const live = "[data-canvas='space:sl:cv1']";
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(arguments[0] + \" [data-item='inner']\");", live), "the board item does not show the task's canvas");

    await clickUntil(dropAt(0.85, 0.85), async () => (await byView("space:sl")).selection.length === 0, "a click beside it did not clear the selection");
    await dragFromPicker(dropAt(0.8, 0.8));
    await waitFor(s, async () => JSON.stringify((await byView("space:sl")).selection) === JSON.stringify([placed.id]), "dropping the task again did not select its board item");
    assert.equal((await spaceItems()).length, 1);

    // A rectangle drawn inside the live board goes into the task's canvas.
    const liveArea = await area(`${live} [data-canvas-board]`);
    const inLive = (fx, fy) => ({ x: win.x + liveArea.x + liveArea.w * fx, y: win.y + liveArea.y + liveArea.h * fy });
    await clickUntil(inLive(0.9, 0.9), () => pageValue(s, "return document.activeElement?.dataset?.canvas === 'space:sl:cv1';"), "a click did not give the live board the keys");
    key("r");
    await waitFor(s, async () => (await byView("space:sl:cv1")).tool === "rect", "the live board did not take the rectangle tool");
    await drag(inLive(0.55, 0.6), inLive(0.8, 0.85));
    const drawn = await waitFor(s, () => {
      const list = storedBoard().items;
      return list.length === 2 && list[1].type === "rect" ? list[1] : false;
    }, "the rectangle is not stored in the task's canvas");
    assert.deepEqual(storedBoard().items.map((i) => i.id), ["inner", drawn.id]);
    await shoot(s, "canvas-space-live");

    // The page opened in its own tab shows it; an edit there shows in the space.
    await pointer.clickChained(await elementAt(`[data-canvas='space:sl'] .cv-card--board .cv-board-bar button`));
    await waitFor(s, async () => JSON.stringify((await byView("page:t1:cv1"))?.doc.items.map((i) => i.id)) === JSON.stringify(["inner", drawn.id]), "the page's own tab does not show the rectangle");
    await setView({ x: 0, y: 0, k: 1 });
    await clickBoard(1000, 600);
    await pick(["o"], "ellipse");
    await dragBoard([600, 300], [700, 380]);
    const ellipse = await waitFor(s, () => {
      const list = storedBoard().items;
      return list.length === 3 && list[2].type === "ellipse" ? list[2] : false;
    }, "the ellipse is not stored");
    await openSpace();
    await waitFor(s, async () => JSON.stringify((await byView("space:sl:cv1"))?.doc.items.map((i) => i.id)) === JSON.stringify(["inner", drawn.id, ellipse.id]), "the space does not show the edit made in the tab");
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(arguments[0]);", `${live} [data-item='${ellipse.id}']`), "the live board does not draw the ellipse");
    // Two live boards side by side, for the eye.
    await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data;
      const page = { id: "cv2", name: "Холст 1", type: "canvas", content: JSON.stringify({ v: 2, items: [
        { id: "s1", type: "ellipse", x: 0, y: 0, w: 160, h: 160, fill: { on: true, color: "#F2A33C", opacity: 1 } },
        { id: "s2", type: "rect", x: 200, y: 40, w: 220, h: 120, fill: { on: true, color: "#7FD1B9", opacity: 1 } }] }) };
      const both = JSON.parse(d.spaces.find((x) => x.id === "sl").content);
      both.items.push({ id: "b2", type: "board", refKind: "task", refId: "t2", pageTabId: "cv2", x: both.items[0].x + 560, y: both.items[0].y, w: 480, h: 340 });
      st.persist({ ...d, tasks: [...d.tasks.filter((t) => t.id !== "t2"), { id: "t2", title: "Сцена", tabs: [page] }],
        spaces: d.spaces.map((x) => (x.id === "sl" ? { ...x, content: JSON.stringify(both) } : x)) });`);
    await waitFor(s, () => pageValue(s, "return !!document.querySelector(\"[data-canvas='space:sl:cv2'] [data-item='s2']\");"), "the second live board is not drawn");
    await shoot(s, "canvas-space-two-live");
  });

  test("Mod+G groups three shapes at the first's place and Mod+Shift+G ungroups, one undo step each", async () => {
    await setBoard({ v: 2, items: [
      { id: "z", type: "rect", x: 600, y: 400, w: 40, h: 40, rot: 0, fill: { on: true, color: "#E8A87C", opacity: 1 } },
      { id: "a", type: "rect", x: 100, y: 100, w: 100, h: 80, rot: 0, fill: { on: true, color: "#7FD1B9", opacity: 1 } },
      { id: "b", type: "ellipse", x: 300, y: 100, w: 100, h: 80, rot: 0, fill: { on: true, color: "#9AA9E8", opacity: 1 } },
      { id: "c", type: "rect", x: 100, y: 250, w: 100, h: 80, rot: 0, fill: { on: true, color: "#F2C14E", opacity: 1 } },
    ] });
    await setView({ x: 0, y: 0, k: 1 });
    await clickBoard(150, 140);
    await clickBoard(350, 140, ["shift"]);
    await clickBoard(150, 290, ["shift"]);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["a","b","c"]', "the three shapes are not selected");
    const tree = async () => (await items()).map((i) => `${i.type}:${i.parentId ?? "-"}`).join(" ");
    key("ctrl+g");
    await waitFor(s, async () => (await items()).length === 5, "Mod+G made no group");
    const group = (await items())[1];
    assert.equal(group.type, "group");
    assert.deepEqual((await items()).map((i) => i.id).filter((id) => id !== group.id), ["z", "a", "b", "c"]);
    assert.equal(await tree(), `rect:- group:- rect:${group.id} ellipse:${group.id} rect:${group.id}`);
    assert.deepEqual(await selection(), [group.id]);
    assert.equal((await hook("return c.drawnIds();")).includes("a"), true);
    key("ctrl+shift+g");
    await waitFor(s, async () => (await items()).length === 4, "Mod+Shift+G did not ungroup");
    assert.equal(await tree(), "rect:- rect:- ellipse:- rect:-");
    assert.deepEqual(await selection(), ["a", "b", "c"]);
    key("ctrl+z");
    await waitFor(s, async () => (await items()).length === 5, "undo does not bring the group back");
    key("ctrl+z");
    await waitFor(s, async () => (await items()).length === 4 && (await tree()) === "rect:- rect:- ellipse:- rect:-", "undo does not take the group away");
    key("ctrl+shift+z");
    await waitFor(s, async () => (await items()).length === 5, "redo does not group again");
    await waitFor(s, async () => storedBoard().items.length === 5, "the group is not stored");
  });

  test("Mod+J merges two shapes into one stored picture of their area; one undo brings both back", async () => {
    const shapes = [
      { id: "a", type: "rect", x: 100, y: 100, w: 100, h: 80, rot: 0, fill: { on: true, color: "#E03C3C", opacity: 1 } },
      { id: "b", type: "rect", x: 250, y: 140, w: 60, h: 60, rot: 0, fill: { on: true, color: "#3C64E0", opacity: 1 } },
    ];
    await setBoard({ v: 2, items: [{ id: "z", type: "rect", x: 600, y: 400, w: 40, h: 40, rot: 0, fill: { on: true, color: "#3CC864", opacity: 1 } }, ...shapes] });
    await setView({ x: 0, y: 0, k: 1 });
    await clickBoard(150, 140);
    await clickBoard(280, 170, ["shift"]);
    await waitFor(s, async () => JSON.stringify(await selection()) === '["a","b"]', "the two shapes are not selected");
    const before = JSON.stringify(await items());
    key("ctrl+j");
    const merged = await waitFor(s, async () => ((await items()).length === 2 ? (await items())[1] : false), "Mod+J merged nothing");
    assert.equal((await items())[0].id, "z");
    assert.deepEqual([merged.type, merged.name, merged.x, merged.y, merged.w, merged.h, merged.flip, merged.rot], ["img", "Объединённый слой", 100, 100, 210, 100, 1, 0]);
    assert.deepEqual(await selection(), [merged.id]);
    // The stored picture holds both shapes in their colours and nothing between them.
    const png = readPng(await mediaFile(merged.src), [[50, 40], [180, 70], [100, 20]]);
    assert.deepEqual([png.w, png.h], [210, 100]);
    assert.deepEqual(png.rgba.slice(0, 2).map((c) => c.join()), ["224,60,60,255", "60,100,224,255"]);
    assert.equal(png.alpha[2], 0);
    key("ctrl+z");
    await waitFor(s, async () => JSON.stringify(await items()) === before, "undo does not bring both shapes back");
    await waitFor(s, async () => storedBoard().items.length === 3, "the undone merge is not stored");
  });

  test("hostile SVG pasted from the clipboard becomes items and runs, fetches and sends nothing", async () => {
    await setBoard({ v: 2, items: [] });
    const hits = [];
    const { createServer } = await import("node:http");
    const server = createServer((req, res) => {
      hits.push(req.url);
      res.writeHead(200, { "content-type": "image/png" });
      res.end();
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    const base = `http://127.0.0.1:${server.address().port}`;
    const hostile = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" onload="window.__cvFlag=1" width="300" height="200">
      <script>window.__cvFlag=2; fetch("${base}/script")</script>
      <style>@import url(${base}/import.css); .x { fill: url(${base}/style.svg#p) }</style>
      <rect class="x" x="10" y="10" width="120" height="60" rx="8" fill="#4C8DFF"/>
      <circle cx="200" cy="50" r="30" fill="red"><animate attributeName="r" onbegin="window.__cvFlag=3" to="40" dur="1s"/></circle>
      <image href="${base}/image.png" onerror="window.__cvFlag=4" x="10" y="100" width="40" height="40"/>
      <a href="#"><set attributeName="href" to="javascript:window.__cvFlag=5"/><rect x="60" y="100" width="40" height="40" fill="green"/></a>
      <foreignObject x="110" y="100" width="40" height="40"><img xmlns="http://www.w3.org/1999/xhtml" src="${base}/fo.png" onerror="window.__cvFlag=6"/></foreignObject>
      <use href="${base}/sprite.svg#icon" x="160" y="100" width="20" height="20"/>
    </svg>`;
    const clip = spawn("xclip", ["-selection", "clipboard", "-t", "text/plain"], { stdio: ["pipe", "ignore", "ignore"] });
    clip.stdin.end(hostile);
    try {
      await clipboardOffers("text/plain");
      assert.ok(await spyCommands(), "the command spy is not in place");
      await clickBoard(700, 500);
      key("ctrl+v");
      await waitFor(s, async () => (await items()).length >= 3, "the SVG was not pasted");
      // The pictures of what the board cannot carry are drawn and stored after the shapes.
      await waitFor(s, async () => (await items()).filter((i) => i.type === "img").every((i) => i.src), "the pictures were not stored");
    } finally {
      if (clip.exitCode === null) clip.kill();
      server.close();
    }
    const pasted = await items();
    assert.deepEqual(pasted.filter((i) => i.type !== "img").map((i) => i.type).sort(), ["ellipse", "rect", "rect"], JSON.stringify(pasted.map((i) => i.type)));
    assert.equal(pasted.find((i) => i.type === "rect" && i.radius === 8)?.w, 120);
    assert.equal(await pageValue(s, "return window.__cvFlag ?? null;"), null);
    assert.deepEqual(hits, [], `the page fetched ${JSON.stringify(hits)}`);
    const sent = await pageValue(s, "return window.__cvSent;");
    // Storing the pictures, showing them and saving the document are the import's own; the device lock's keep-alive runs on its own timer.
    const allowed = new Set(["save_media", "get_media_path", "allow_asset_path", "write_kestrix_json", "actionlog_push", "touch_device_lock"]);
    assert.ok(sent.every((cmd) => allowed.has(cmd)), `the paste sent ${JSON.stringify(sent)}`);
    await shoot(s, "canvas-svg-paste");
  });

  test("a frame exported at 2× writes a PNG like the board and an SVG like the PNG, into the folder chosen in the dialog, numbering a second one", async () => {
    const out = path.join(scratch, "export");
    mkdirSync(out, { recursive: true });
    const solid = (color) => ({ on: true, color, opacity: 1 });
    await setBoard({ v: 2, items: [
      { id: "xf", type: "frame", name: "Кадр", x: 100, y: 100, w: 200, h: 120, fill: solid("#F2F0EB"), stroke: { on: false, color: "#000000", opacity: 1, width: 1 } },
      { id: "xr", type: "rect", parentId: "xf", x: 120, y: 120, w: 80, h: 60, radius: 0, fill: solid("#E03C3C") },
      { id: "xt", type: "text", parentId: "xf", x: 210, y: 120, w: 80, h: 30, text: "Ab", size: 20, color: "#1A1611", grow: "fixed" },
      { id: "xp", type: "img", parentId: "xf", x: 120, y: 190, w: 40, h: 20, src: PNG, flip: 1, rot: 0 },
    ] });
    await setView({ x: -180, y: -180, k: 2 });
    await takeKeys(["xf"]);
    await toggleInspector(true);
    await pressInInspector("[data-export-format='png']");
    await pressInInspector("[data-export-scale='2']");
    await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.getAttribute('aria-pressed') === 'true';", inInspector("[data-export-scale='2']")), "the scale 2 was not taken");

    // The folder is chosen in the system's dialog, its path typed into the location field.
    const before = await visibleWindows();
    await pressInInspector("[data-export-folder]");
    await pickInDialog(before, out);
    await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.textContent ?? '';", inInspector("[data-export-dest] span")).then((t) => t === out), "the chosen folder is not the destination");

    await pressInInspector("[data-export-go]");
    const png = path.join(out, "Кадр.png");
    await waitFor(s, async () => existsSync(png) && readPng(png, [[0, 0]]).w === 400, "no PNG of the frame");

    // The board drawn at 2× is the reference, away from the frame's edges (its selection marks) and the text's edges.
    // The frame stays selected: the export section, and the folder it was given, stay with the selection.
    pointer.moveTo(win.x + 5, win.y + 5);
    const grid = [];
    for (let y = 108; y < 214; y += 8) for (let x = 108; x < 294; x += 8) if (!(x > 205 && x < 295 && y > 115 && y < 155) && !(x > 116 && x < 164 && y > 186 && y < 214)) grid.push([x, y]);
    const pictureAt = [[125, 195], [155, 195], [125, 205], [155, 205]];
    const toPx = ([x, y]) => [(x - 100) * 2, (y - 100) * 2];
    const exported = readPng(png, [...grid, ...pictureAt].map(toPx));
    assert.deepEqual([exported.w, exported.h], [400, 240]);
    const board = await screenColours([...grid, ...pictureAt]);
    const far = (a, b, tol) => a.slice(0, 3).some((c, i) => Math.abs(c - b[i]) > tol);
    const off = (a, b) => [...grid, ...pictureAt].flatMap((pt, n) => (far(a[n], b[n], n < grid.length ? 3 : 24) ? [`${pt}: ${a[n]} against ${b[n]}`] : []));
    assert.deepEqual(off(exported.rgba, board), [], "the PNG differs from the board");
    await shoot(s, "canvas-export-board");

    const idle = () => waitFor(s, () => pageValue(s, "const b = document.querySelector(arguments[0]); return !!b && !b.disabled;", inInspector("[data-export-go]")), "the export does not end");
    await idle();
    await pressInInspector("[data-export-format='svg']");
    await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.getAttribute('aria-pressed') === 'true';", inInspector("[data-export-format='svg']")), "SVG was not taken");
    await pressInInspector("[data-export-go]");
    const svgFile = path.join(out, "Кадр.svg");
    let told = "";
    await waitFor(s, async () => existsSync(svgFile) || ((told = await pageValue(s, "return document.querySelector('.qn-toast__msg')?.textContent ?? '';")), false), "no SVG of the frame").catch((e) => assert.fail(`${e.message}; the board told: ${told}`));
    const svg = readFileSync(svgFile, "utf8");
    assert.doesNotMatch(svg, /<script|<foreignObject|\son[a-z]+\s*=|javascript:/i);
    for (const [, ref] of svg.matchAll(/href="([^"]*)"/g)) assert.match(ref, /^(#|data:image\/(png|jpeg|webp|gif);base64,)/, `an outside reference ${ref.slice(0, 60)}`);
    const parsed = await pageValue(s, "const d = new DOMParser().parseFromString(arguments[0], 'image/svg+xml'); return d.getElementsByTagName('parsererror').length === 0 && d.documentElement.localName;", svg);
    assert.equal(parsed, "svg");
    const drawnSvg = path.join(scratch, "export-svg.png");
    const r = spawnSync("rsvg-convert", ["-w", "400", "-h", "240", "-o", drawnSvg, svgFile], { encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr);
    const vector = readPng(drawnSvg, [...grid, ...pictureAt].map(toPx));
    assert.deepEqual(off(vector.rgba, exported.rgba), [], "the SVG drawn by rsvg-convert differs from the PNG");

    await idle();
    await pressInInspector("[data-export-go]");
    await waitFor(s, async () => existsSync(path.join(out, "Кадр 2.svg")), "the second export was not numbered");

    // Pasted back, the file gives the frame's shapes and text again.
    await hook("return c.clipboard.pasteText(arguments[0]);", svg);
    const again = await waitFor(s, async () => {
      const list = await items();
      return list.length > 4 ? list.slice(4) : false;
    }, "the SVG did not paste back");
    assert.ok(again.some((i) => i.type === "rect" && Math.round(i.w) === 80 && Math.round(i.h) === 60 && i.fill?.color?.toUpperCase() === "#E03C3C"), JSON.stringify(again.map((i) => [i.type, i.w, i.h])));
    assert.ok(again.some((i) => i.type === "text" && i.text === "Ab"), JSON.stringify(again.map((i) => [i.type, i.text])));

    await clickBoard(900, 520);
    await toggleInspector(false);
  });

  test("a comment pinned on a shape follows it when it moves; its reply and its resolving are stored", async () => {
    await setBoard({ v: 2, items: [{ id: "cr", type: "rect", x: 100, y: 100, w: 200, h: 100, rot: 0, fill: { on: true, color: "#7FD1B9", opacity: 1 } }] });
    await setView({ x: 0, y: 0, k: 1 });
    await pick(["c"], "comment");
    await clickBoard(150, 125);
    const placed = await waitFor(s, async () => (await hook("return c.doc().comments ?? [];"))[0] ?? false, "no comment was placed");
    assert.deepEqual([placed.itemId, placed.fx, placed.fy, placed.n], ["cr", 0.25, 0.25, 1]);
    await waitFor(s, () => pageValue(s, "return !!document.querySelector('[data-comment-text]');"), "the new comment's thread did not open");
    await pointer.clickChained(await elementAt("[data-comment-text]"));
    await waitFor(s, () => pageValue(s, "return document.activeElement?.matches('[data-comment-text]') ?? false;"), "the comment's text is not being edited");
    // The page may take typed keys after a later click has moved the focus: each field must hold its text first.
    await typeSeen("[data-comment-text]", "check the light");
    await pointer.clickChained(await elementAt("[data-comment-reply-input]"));
    await waitFor(s, () => pageValue(s, "return document.activeElement?.matches('[data-comment-reply-input]') ?? false;"), "the reply field is not being edited");
    await typeSeen("[data-comment-reply-input]", "done");
    key("Return");
    await waitFor(s, async () => storedBoard().comments?.[0]?.replies?.length === 1, "the reply was not stored")
      .catch(async (e) => assert.fail(`${e.message}: board ${JSON.stringify(await hook("return c.doc().comments;"))}, store ${JSON.stringify(await pageValue(s, "const t = window.__qnTest.store.getState().data.tasks.find((t) => t.id === 't1').tabs.find((x) => x.id === 'cv1'); return JSON.parse(t.content).comments;"))}`));
    assert.equal(storedBoard().comments[0].text, "check the light");
    assert.equal(storedBoard().comments[0].replies[0].text, "done");
    await shoot(s, "canvas-comment-thread");

    const pinCentre = () => pageValue(s, "const r = document.querySelector('[data-comment-pin=\"1\"]').getBoundingClientRect(); return { x: r.left, y: r.top };");
    const was = await pinCentre();
    // A click on its pin closes the thread.
    await pointer.clickChained(await elementAt("[data-comment-pin='1']"));
    await waitFor(s, () => pageValue(s, "return !document.querySelector('[data-comment-thread]');"), "the thread did not close");
    await hook("return c.select(['cr']);");
    await dragBoard([250, 170], [350, 230]);
    await waitFor(s, async () => (await item("cr")).x === 200, "the shape did not move");
    await waitFor(s, async () => {
      const now = await pinCentre();
      return Math.abs(now.x - was.x - 100) <= 1 && Math.abs(now.y - was.y - 60) <= 1;
    }, "the pin did not follow the shape");

    await pointer.clickChained(await elementAt("[data-comment-pin='1']"));
    await waitFor(s, () => pageValue(s, "return !!document.querySelector('[data-comment-resolve]');"), "the thread did not open again");
    await pointer.clickChained(await elementAt("[data-comment-resolve]"));
    await waitFor(s, () => storedBoard().comments?.[0]?.done === true, "the resolving was not stored");
    await waitFor(s, () => pageValue(s, "return !document.querySelector('[data-comment-thread]') || !!document.querySelector('[data-comment-pin=\"1\"]');"), "the thread stays");
    await pointer.clickChained(await elementAt("[data-comments-toggle]"));
    await waitFor(s, () => pageValue(s, "return document.querySelector('[data-comments-panel]')?.textContent.includes('Все комментарии решены.') ?? false;"), "the panel does not tell that all are resolved");
    await shoot(s, "canvas-comments-panel");
    await pointer.clickChained(await elementAt("[data-comments-toggle]"));
  });

  test("the item menu offers the commands of the selection", async () => {
    await setBoard({ v: 2, items: [
      { id: "g", type: "group", x: 100, y: 100 },
      { id: "a", type: "rect", parentId: "g", x: 100, y: 100, w: 100, h: 80, rot: 0, fill: { on: true, color: "#7FD1B9", opacity: 1 } },
      { id: "b", type: "rect", parentId: "g", x: 250, y: 100, w: 100, h: 80, rot: 0, fill: { on: true, color: "#9AA9E8", opacity: 1 } },
    ] });
    await setView({ x: 0, y: 0, k: 1 });
    const at = await onScreen(150, 140);
    pointer.moveTo(at.x, at.y);
    await sleep(50);
    xdotool("click", "3");
    const entries = await waitFor(s, () => pageValue(s, "return [...document.querySelectorAll('[data-item-menu] [data-menu-entry]')].map((e) => e.dataset.menuEntry);").then((v) => (v.length ? v : false)), "no item menu");
    assert.deepEqual(entries.slice(0, 4), ["ungroup", "selectContent", "copy", "duplicate"]);
    await shoot(s, "canvas-item-menu");
    await pointer.clickChained(await elementAt("[data-item-menu] [data-menu-entry='front']"));
    await waitFor(s, async () => (await items()).map((i) => i.id).join() === "g,a,b" && (await hook("return c.state().tool;")) === "select", "bringing to front changed the order of a lone group");
    await waitFor(s, async () => !(await pageValue(s, "return !!document.querySelector('[data-item-menu]');")), "the menu stays open");
  });

  test("a frame sent to review from its item menu lands in a session of its own, which the inspector's review section names", async () => {
    await setBoard({ v: 2, items: [
      { id: "rf", type: "frame", name: "Афиша", x: 100, y: 100, w: 160, h: 90, fill: { on: true, color: "#F2F0EB", opacity: 1 } },
      { id: "rr", type: "rect", parentId: "rf", x: 120, y: 120, w: 60, h: 40, fill: { on: true, color: "#E03C3C", opacity: 1 } },
    ] });
    await setView({ x: 0, y: 0, k: 1 });
    await hook("return c.select(['rf']);");
    const back = await keepAreas();
    const at = await onScreen(230, 170);
    pointer.moveTo(at.x, at.y);
    await sleep(50);
    xdotool("click", "3");
    const label = await waitFor(s, () => pageValue(s, "return document.querySelector(\"[data-item-menu] [data-menu-entry='sendReview']\")?.textContent ?? false;"), "no review entry in the item menu");
    assert.equal(label, "Отправить на фидбек");
    await pointer.clickChained(await elementAt("[data-item-menu] [data-menu-entry='sendReview']"));
    // The review area comes forward, so the mark is read from the stored board.
    let sesId;
    try {
      sesId = await waitFor(s, async () => storedBoard().items.find((i) => i.id === "rf")?.reviewRef?.sesId ?? false, "the frame was not marked with its session");
    } catch (e) {
      await back();
      throw e;
    }
    const session = await waitFor(s, async () => readStoredDoc(made.root).reviews?.find((r) => r.id === sesId) ?? false, "the session was not stored");
    assert.equal(session.canvasRef?.itemId, "rf");
    assert.equal(session.versions?.length, 1);
    const shot = await mediaFile(session.versions[0].src);
    assert.deepEqual([readPng(shot, [[0, 0]]).w, readPng(shot, [[0, 0]]).h], [160, 90]);
    // Inside the frame's rectangle the shot carries its red.
    assert.deepEqual(readPng(shot, [[50, 40]]).rgba[0].slice(0, 3), [224, 60, 60]);
    await waitFor(s, () => pageValue(s, "return window.__qnTest.store.getState().data.workspaces.active;").then((a) => a === "review"), "the review area did not come forward");
    // The reviewer pins a note at the middle of the shot.
    await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data;
      const pinned = (v) => ({ ...v, shapes: [...(v.shapes ?? []), { id: "rp", kind: "pin", pts: [[0.5, 0.5]], color: "#4DA6FF" }], comments: [...(v.comments ?? []), { id: "rn", n: 1, t: 0, text: "Темнее фон", shapeIds: ["rp"] }] });
      st.persist({ ...d, reviews: d.reviews.map((r) => (r.id !== arguments[0] ? r : { ...r, versions: r.versions.map(pinned) })) });`, sesId);

    await back();
    await waitFor(s, async () => (await items()).some((i) => i.id === "rf"), "the board came back without the frame");
    const pinCss = "[data-canvas^='page:'] [data-review-pins='rf'] [data-review-pin='1']";
    assert.equal(await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.title ?? false;", pinCss), "the review's note is not drawn on the frame"), "1. Темнее фон");
    const pinAt = await elementAt(pinCss);
    const middle = await onScreen(180, 145);
    assert.ok(Math.abs(pinAt.x - middle.x) <= 1 && Math.abs(pinAt.y - middle.y) <= 1, `the note is at ${JSON.stringify(pinAt)}, the frame's middle at ${JSON.stringify(middle)}`);
    await takeKeys(["rf"]);
    await toggleInspector(true);
    const named = await waitFor(s, () => pageValue(s, "return document.querySelector('[data-canvas^=\"page:\"] [data-inspector] [data-review-version]')?.textContent ?? false;"), "no review section in the inspector");
    assert.equal(named, "«Афиша» · версия 1 из 1");
    await pageValue(s, "document.querySelector(arguments[0])?.scrollIntoView({ block: 'center' });", inInspector("[data-review-section]"));
    await shoot(s, "canvas-review-section");
    await pressInInspector("[data-review-unlink]");
    await waitFor(s, async () => storedBoard().items.find((i) => i.id === "rf")?.reviewRef === undefined && !(await item("rf")).reviewRef, "unlinking kept the mark");
    await waitFor(s, () => pageValue(s, "return !document.querySelector(arguments[0]);", pinCss), "the note stays on an unlinked frame");
    await toggleInspector(false);
  });

  test("a board of a folder project exports into the project's render folder and adds the file to the project's media", async () => {
    const root = path.join(scratch, "projects");
    mkdirSync(root, { recursive: true });
    await setFolderProject(true, root);
    try {
      await setBoard({ v: 2, items: [
        { id: "pjf", type: "frame", name: "Кадр проекта", x: 100, y: 100, w: 120, h: 80, fill: { on: true, color: "#3C64E0", opacity: 1 } },
      ] });
      await setView({ x: 0, y: 0, k: 1 });
      await takeKeys(["pjf"]);
      await toggleInspector(true);
      const dest = await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.textContent ?? false;", inInspector("[data-export-dest] span")), "no export destination");
      assert.equal(dest, "Папка проекта › Рендер");
      await pressInInspector("[data-export-format='png']");
      if (!(await pageValue(s, "return document.querySelector(arguments[0])?.checked === true;", inInspector("[data-export-addproj]")))) await pressInInspector("[data-export-addproj]");
      await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.checked === true;", inInspector("[data-export-addproj]")), "adding to the project is not on");
      const mediaBefore = readStoredDoc(made.root).media?.length ?? 0;
      await pressInInspector("[data-export-go]");
      const png = path.join(root, "Ролик", "Рендер", "Кадр проекта.png");
      await waitFor(s, async () => existsSync(png) && readPng(png, [[0, 0]]).w === 120, "no PNG in the project's render folder");
      assert.deepEqual(readPng(png, [[60, 40]]).rgba[0], [60, 100, 224, 255]);
      const row = await waitFor(s, async () => {
        const media = readStoredDoc(made.root).media ?? [];
        return media.length > mediaBefore ? media.find((m) => m.name === "Кадр проекта.png" && m.projectId === "pf") ?? false : false;
      }, "the exported file was not added to the project's media");
      assert.equal(row.projectId, "pf");
      await waitFor(s, () => pageValue(s, "return [...document.querySelectorAll('.qn-toast__msg')].some((t) => t.textContent.includes('Добавлено в проект: 1'));"), "the report does not say the file was added");
      await toggleInspector(false);
    } finally {
      await setFolderProject(false, root);
    }
  });

  test("with the engine on, a frame of shapes and a picture exports as a 16-bit PNG and a float EXR of its size, a title and a cropped round picture as the page draws them; a layer it cannot draw fails with the depth text", async (t) => {
    const root = path.join(scratch, "deep");
    mkdirSync(root, { recursive: true });
    const render = path.join(root, "Ролик", "Рендер");
    await setFolderProject(true, root);
    try {
      const solid = (color, opacity = 1) => ({ on: true, color, opacity });
      await setBoard({ v: 2, items: [
        { id: "df", type: "frame", name: "Глубокий кадр", x: 100, y: 100, w: 120, h: 80, fill: solid("#3C64E0") },
        { id: "dr", type: "rect", parentId: "df", x: 110, y: 110, w: 40, h: 30, fill: solid("#E03C3C") },
        // Half covering the frame's fill, and running out past its edge.
        { id: "dh", type: "rect", parentId: "df", x: 180, y: 140, w: 80, h: 80, fill: solid("#20C040", 0.5) },
        { id: "dp", type: "img", parentId: "df", x: 160, y: 104, w: 16, h: 16, src: PNG, flip: 1, rot: 0 },
      ] });
      await setView({ x: 0, y: 0, k: 1 });
      await takeKeys(["df"]);
      await toggleInspector(true);
      await waitFor(s, () => pageValue(s, "return !!document.querySelector(arguments[0]);", inInspector("[data-export-format='png']")), "no export section");
      assert.equal(await pageValue(s, "return !!document.querySelector(arguments[0]);", inInspector("[data-export-format='png16']")), false, "PNG 16 is offered with the engine off");
      await engineFlags(true);
      assert.equal(await startEngine(), "ready");
      const report = JSON.parse(await pageValue(s, "return window.__qnTest.engine.engineHandle()?.report() ?? 'null';"));
      t.diagnostic(`engine: ${report?.name} · ${report?.driver} · float targets ${report?.rgba16fRenderable} · full floats blend ${report?.float32Blendable}`);
      /** The export started in the format at the scale, once the scale is taken. */
      const exportAs = async (format, scale) => {
        await pressInInspector(`[data-export-format='${format}']`);
        await pressInInspector(`[data-export-scale='${scale}']`);
        await waitFor(s, () => pageValue(s, "return document.querySelector(arguments[0])?.getAttribute('aria-pressed') === 'true';", inInspector(`[data-export-scale='${scale}']`)), `the scale ${scale} was not taken`);
        await pressInInspector("[data-export-go]");
      };
      /** A 16-bit PNG's four samples at a pixel. */
      const samples16 = (file, w) => {
        const raw = rawSamples(file, "rgba64le");
        return (x, y) => [0, 1, 2, 3].map((c) => raw.readUInt16LE(((y * w + x) * 4 + c) * 2));
      };
      const toast = () => pageValue(s, "return [...document.querySelectorAll('.qn-toast__msg')].map((t) => t.textContent).join(' | ');");
      const idle = () => waitFor(s, () => pageValue(s, "const b = document.querySelector(arguments[0]); return !!b && !b.disabled;", inInspector("[data-export-go]")), "the export does not end");
      /** The file the export writes, once whole, as ffprobe reads it; the report, when it failed. */
      const written = async (file, h) => {
        await waitFor(s, async () => existsSync(file) || (await toast()).includes("не удался"), `no ${path.basename(file)}`);
        assert.ok(existsSync(file), `the export failed: ${await toast()}`);
        await waitFor(s, async () => probePicture(file).h === h, `${path.basename(file)} is not whole yet`);
        return probePicture(file);
      };
      await exportAs("png16", "2");
      const png = path.join(render, "Глубокий кадр.png");
      assert.deepEqual(await written(png, 160), { codec: "png", w: 240, h: 160, pixFmt: "rgba64be" });
      const at16 = samples16(png, 240);
      const w16 = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16) * 257).concat(65535);
      // Within what half floats keep, where the device does not blend full ones.
      const close16 = (got, want, what) => assert.ok(got.every((v, c) => Math.abs(v - want[c]) <= 8), `${what}: ${got} against ${want}`);
      close16(at16(10, 10), w16("3C64E0"), "the frame's fill");
      close16(at16(60, 40), w16("E03C3C"), "the red rectangle");
      // The picture's quarters, away from where its pixels blend; the device's filtering of 8-bit texels may miss by a fraction of a level.
      const quarters = [[128, 16], [144, 16], [128, 32], [144, 32]];
      [QUARTERS.red, QUARTERS.green, QUARTERS.blue, QUARTERS.yellow].forEach((rgb, n) => {
        const got = at16(...quarters[n]);
        assert.ok(rgb.every((v, c) => Math.abs(got[c] - v * 257) <= 64) && got[3] === 65535, `the picture's quarter ${n}: ${got} against ${rgb}`);
      });
      // The half green over the blue: what 8 bits a channel would round to is 30 levels away from it.
      const a = 128 / 255;
      const over = [0x10, 0x60, 0x20].map((v, c) => (v / 255 + ([0x3c, 0x64, 0xe0][c] / 255) * (1 - a)) * 65535);
      const mixed = at16(200, 120);
      assert.ok(mixed.slice(0, 3).every((v, c) => Math.abs(v - over[c]) <= 12) && mixed[3] === 65535, `the blend ${mixed} against ${over.map(Math.round)}`);

      await idle();
      await exportAs("exr", "1");
      const exr = path.join(render, "Глубокий кадр.exr");
      assert.deepEqual(await written(exr, 80), { codec: "exr", w: 120, h: 80, pixFmt: "gbrapf32le" });
      const planes = rawSamples(exr, "gbrapf32le");
      const atF = (x, y) => [2, 0, 1, 3].map((p) => planes.readFloatLE((p * 120 * 80 + y * 120 + x) * 4));
      const near = (got, want, what) => assert.ok(got.every((v, c) => Math.abs(v - want[c]) < 2e-3), `${what}: ${got} against ${want}`);
      near(atF(5, 5), [0x3c / 255, 0x64 / 255, 0xe0 / 255, 1], "the frame's fill in the EXR");
      near(atF(20, 20), [0xe0 / 255, 0x3c / 255, 0x3c / 255, 1], "the red rectangle in the EXR");
      near(atF(100, 60), over.map((v) => v / 65535).concat(1), "the blend in the EXR");
      near(atF(72, 8), QUARTERS.green.map((v) => v / 255).concat(1), "the picture in the EXR");
      await shoot(s, "canvas-export-deep");

      // Eight bits through the engine: the same picture, its alpha straight.
      await idle();
      await pressInInspector("[data-export-format='png']");
      await pressInInspector("[data-export-go]");
      const png8 = path.join(render, "Глубокий кадр 2.png");
      await waitFor(s, async () => existsSync(png8) && readPng(png8, [[0, 0]]).w === 120, "no 8-bit PNG");
      const eight = readPng(png8, [[5, 5], [20, 20], [100, 60]]).rgba;
      assert.deepEqual(eight.slice(0, 2), [[0x3c, 0x64, 0xe0, 255], [0xe0, 0x3c, 0x3c, 255]]);
      assert.ok(eight[2].slice(0, 3).every((v, c) => Math.abs(v - over[c] / 257) <= 1), `the blend at 8 bits ${eight[2]}`);

      // A title and a round picture cropped to its yellow quarter: the page draws the text, the engine lays it in and draws the picture.
      await idle();
      const titled = [...(await items()),
        { id: "dt", type: "text", parentId: "df", x: 110, y: 150, w: 60, h: 20, text: "Ab", size: 14, color: "#FFFFFF", grow: "fixed" },
        { id: "dc", type: "img", parentId: "df", x: 190, y: 104, w: 16, h: 16, src: PNG, pictureFit: "crop", cropOx: -16, cropOy: -16, cropW: 32, cropH: 32, radius: 8 }];
      await setBoard({ v: 2, items: titled });
      await takeKeys(["df"]);
      await exportAs("png16", "2");
      const titled16 = path.join(render, "Глубокий кадр 3.png");
      assert.deepEqual(await written(titled16, 160), { codec: "png", w: 240, h: 160, pixFmt: "rgba64be" });
      const atT = samples16(titled16, 240);
      const blended = atT(200, 120);
      assert.ok(blended.slice(0, 3).every((v, c) => Math.abs(v - over[c]) <= 12), `the blend beside the title ${blended} against ${over.map(Math.round)}`);
      const yellow = atT(196, 24);
      assert.ok(QUARTERS.yellow.every((v, c) => Math.abs(yellow[c] - v * 257) <= 64), `the cropped picture's middle ${yellow}`);
      close16(atT(181, 9), w16("3C64E0"), "the frame's fill past the picture's round corner");

      // A shadow is a layer the engine does not draw: the 16-bit export fails with the depth text and writes nothing.
      await idle();
      await setBoard({ v: 2, items: titled.map((i) => (i.id === "dr" ? { ...i, effects: [{ type: "shadow", on: true }] } : i)) });
      await takeKeys(["df"]);
      await pressInInspector("[data-export-format='png16']");
      await pressInInspector("[data-export-go]");
      const said = await waitFor(s, async () => ((await toast()).includes("Глубина 16") ? toast() : false), "no depth failure");
      assert.ok(said.includes("Экспорт не удался: Глубокий кадр (Глубина 16 и 32 бита пишется только движком Холста: он сейчас не поднят или не может нарисовать этот слой.)"), said);
      assert.equal(existsSync(path.join(render, "Глубокий кадр 4.png")), false, "a file was written for the failed export");

      // The page's own 8-bit picture of the titled frame: the engine's text and picture match it.
      await idle();
      await setBoard({ v: 2, items: titled });
      await takeKeys(["df"]);
      await engineFlags(false);
      await waitFor(s, async () => !(await pageValue(s, "return !!document.querySelector(arguments[0]);", inInspector("[data-export-format='png16']"))), "PNG 16 stays offered with the engine off");
      await exportAs("png", "2");
      const page8 = path.join(render, "Глубокий кадр 4.png");
      await waitFor(s, async () => existsSync(page8) && probePicture(page8).h === 160, "no 8-bit PNG of the page").catch(async (e) => {
        throw new Error(`${e.message}: ${readdirSync(render).join(", ")} · ${JSON.stringify(existsSync(page8) && probePicture(page8))} · ${await toast()}`);
      });
      const flat = rawSamples(page8, "rgba");
      const at8 = (x, y) => [0, 1, 2, 3].map((c) => flat[(y * 240 + x) * 4 + c]);
      let worst = 0;
      let inked = 0;
      for (let y = 100; y < 140; y++)
        for (let x = 20; x < 140; x++) {
          const mine = atT(x, y).map((v) => v / 257);
          const page = at8(x, y);
          worst = Math.max(worst, ...mine.map((v, c) => Math.abs(v - page[c])));
          if (page[0] > 0x3c + 96) inked++;
        }
      t.diagnostic(`title: ${inked} light pixels, at most ${worst.toFixed(2)} levels from the page's`);
      assert.ok(inked > 40, `the title left only ${inked} light pixels`);
      assert.ok(worst <= 3, `the engine's title is ${worst.toFixed(1)} levels from the page's`);
      const yellow8 = at8(196, 24);
      assert.ok(QUARTERS.yellow.every((v, c) => Math.abs(yellow8[c] - v) <= 1), `the page's cropped picture ${yellow8}`);
      assert.ok(at8(181, 9).slice(0, 3).every((v, c) => Math.abs(v - [0x3c, 0x64, 0xe0][c]) <= 1), `the page's round corner ${at8(181, 9)}`);

      // Wider than one tile of the engine's: at 3× the frame is drawn in two tiles, the red band running across their seam unbroken.
      await idle();
      await setBoard({ v: 2, items: [
        { id: "wf", type: "frame", name: "Широкий кадр", x: 0, y: 0, w: 700, h: 20, fill: solid("#3C64E0") },
        { id: "wr", type: "rect", parentId: "wf", x: 600, y: 5, w: 100, h: 10, fill: solid("#E03C3C") },
      ] });
      await takeKeys(["wf"]);
      await engineFlags(true);
      assert.equal(await startEngine(), "ready");
      await exportAs("png16", "3");
      const wide = path.join(render, "Широкий кадр.png");
      assert.deepEqual(await written(wide, 60), { codec: "png", w: 2100, h: 60, pixFmt: "rgba64be" });
      const wideAt = samples16(wide, 2100);
      for (const x of [1810, 2046, 2047, 2048, 2049, 2098]) close16(wideAt(x, 30), w16("E03C3C"), `the band at ${x}`);
      for (const x of [2047, 2048]) close16(wideAt(x, 5), w16("3C64E0"), `the fill above the band at ${x}`);
      await toggleInspector(false);
    } finally {
      await engineFlags(false);
      await setFolderProject(false, root);
    }
  });

  test("a notes page's canvas-frame block shows the frame as the board draws it", async () => {
    await setBoard({ v: 2, items: [
      { id: "nf", type: "frame", name: "Кадр в заметке", x: 100, y: 100, w: 200, h: 100, fill: { on: true, color: "#F2F0EB", opacity: 1 } },
      { id: "nr", type: "rect", parentId: "nf", x: 110, y: 110, w: 80, h: 80, fill: { on: true, color: "#3C64E0", opacity: 1 } },
    ] });
    const back = await keepAreas();
    await pageValue(s, `const st = window.__qnTest.store.getState(); const d = st.data; const ws = d.workspaces;
      const block = { id: "cfb", type: "canvasFrame", props: { kind: "task", objectId: "t1", tabId: "cv1", frameId: "nf" }, children: [] };
      const page = { id: "pgf", title: "Раскадровка в заметке", content: JSON.stringify([block]), parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null };
      const tabs = [...ws.docs.tabs.filter((x) => x.kind !== "overview"), { id: "ov", kind: "overview", objectId: "", pageTabId: "pgf" }];
      st.persist({ ...d, settings: { ...d.settings, workspacesEnabled: { ...(d.settings.workspacesEnabled ?? {}), notes: true } }, pages: [...(d.pages ?? []).filter((p) => p.id !== "pgf"), page],
        workspaces: { ...ws, active: "notes", docs: { ...ws.docs, tabs, activeTabId: "ov" } } });`);
    try {
      const css = "[data-canvas-frame='nf'][data-canvas-frame-state='shown'] img";
      const shown = () => pageValue(s, "const i = document.querySelector(arguments[0]); return i && i.complete && i.naturalWidth > 0 ? [i.naturalWidth, i.naturalHeight] : false;", css);
      await waitFor(s, shown, "the block shows no picture of the frame");
      // The web view gives an SVG picture the size it is shown at, which on a loaded machine is the
      // block's first box for a moment; once laid out, its shape is the frame's.
      let size = null;
      await waitFor(s, async () => { size = await shown(); return size && Math.abs(size[0] / size[1] - 2) < 0.02; }, "the picture does not take the frame's shape")
        .catch((e) => { throw new Error(`${e.message}: ${size}`); });
      // The picture is the board's drawing: the frame's blue square and its backing.
      const colours = await pageValue(s, `const i = document.querySelector(arguments[0]); const c = document.createElement("canvas"); c.width = 200; c.height = 100;
        const g = c.getContext("2d"); g.drawImage(i, 0, 0, 200, 100); return [[50, 50], [150, 50]].map(([x, y]) => [...g.getImageData(x, y, 1, 1).data]);`, css);
      assert.deepEqual(colours, [[60, 100, 224, 255], [242, 240, 235, 255]]);
      await shoot(s, "notes-canvas-frame-block");
    } finally {
      await back();
    }
  });
});
