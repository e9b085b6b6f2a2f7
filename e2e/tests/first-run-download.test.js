// Downloads of the first run, on a machine without ffmpeg on the search path
// and with the service double offering an encoder build and a mirror list of
// model files: the wizard's «Скачать» goes on in the background and the
// finish says so; a model of the test catalogue installs from the mirror with
// its progress events and is removed again; a llama-server on the search
// path, with no path set, is found and started by the chat's engine card;
// the test catalogue's llama.cpp
// engine (the stand-in server) installs from its second source and answers;
// the local model server's plan, start, status and stop from the page; a chat
// turn that names the model starts the server cold and streams, and one
// cancelled mid-stream leaves the server's connection; the assistant panel's
// turns call the tools (a task undone with one undo, a page read, a tool of
// the reference MCP server); the notes' AI writing dialog answers through
// the local model picked in it; the picture engine
// (the stand-in sd-cli) installs and draws a picture for a model laid out as
// sparse files, and a second picture is cancelled; a paid picture of a card
// shows its price, waits for a download slot and loads on the card, and is
// kept and let go; a server still running
// when the program quits ends with it; and an upscaling model installs with
// the real ONNX Runtime library out of its pinned package and enlarges a
// picture from the page; on a board, background removal and depth blur
// run the installed test models and the board shows their results; and a
// model node of the installed engine runs from Mod+Enter into its history
// and the project's media.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { slowly, standInArchive } from "../lib/encoder.js";
import { chatAbortedMidStream, chatRequest, streamedChat } from "../lib/chat.js";
import { readPng, writePng } from "../lib/models.js";
import { standInArchive as llamaArchive, standInEvents, standInPath, standInVersion, writeStandInScript } from "../lib/llama.js";
import { sdStandInArchive, writeSdScript } from "../lib/sd.js";
import { freePort, invokeIn, invokeValue, pageValue, processEnded, programPath, readStoredDoc, screenshot, soon, startProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";
import { startUpdateDouble } from "../lib/update_double.js";
import { startReferenceMcp } from "../lib/mcp.js";
import { forgetAccountKey, storeAccountKey } from "../lib/review_double.js";
import { boxOf, clickAt, focusProgram, key } from "../lib/soak.js";
import { typeText, until } from "../lib/x11.js";

// A search path with every program of /usr/bin but ffmpeg and ffprobe.
function pathWithoutFfmpeg(dir) {
  mkdirSync(dir, { recursive: true });
  for (const name of readdirSync("/usr/bin")) {
    if (name === "ffmpeg" || name === "ffprobe") continue;
    try { symlinkSync(path.join("/usr/bin", name), path.join(dir, name)); } catch { /* a name that cannot be linked is not needed */ }
  }
  return dir;
}

// Bounded, so that a WebDriver call the driver never answers fails the file instead of holding its job.
describe("the wizard's encoder download", { timeout: stretched(900000) }, () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-first-run-dl-"));
  let double;
  let program;
  let session;
  let storage;
  let programEnv;
  const value = (expr) => session.executeScript(`return ${expr};`);
  const click = (sel) => pageValue(session, `document.querySelector(${JSON.stringify(sel)}).click();`);
  // A minute for a state, as the other files give: a busy machine opened the panel later than 20 s.
  const waitFor = (expr, what, ms = stretched(60000)) => until(() => value(expr), what, ms);

  // The test catalogue: small files the double serves from its mirror list.
  const tiny = randomBytes(600 * 1024);
  const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");
  const catalogue = {
    models: [
      { id: "e2e-tiny", label: "Tiny", role: "effect", assets: [{ name: "w/tiny.bin", sha256: sha(tiny), download_size: tiny.length, installed_size: tiny.length }] },
      { id: "e2e-pair", label: "Pair", assets: [{ name: "a.bin", installed_size: 4 }, { name: "b.bin", installed_size: 4 }] },
      // The picture model with the built-in catalogue's files and sizes.
      { id: "z-image-turbo", label: "Z-Image Turbo", assets: [
        { name: "diffusion_models/z-image-turbo-Q8_0.gguf", installed_size: 7224707136 },
        { name: "text_encoders/Qwen3-4B-Instruct-2507-Q4_K_M.gguf", installed_size: 2497281120 },
        { name: "vae/ae.safetensors", installed_size: 335304388 },
      ] },
      { id: "qwen35-9b", label: "Qwen", role: "llm", assets: [{ name: "Qwen3.5-9B-Q4_K_M.gguf", installed_size: 21 }] },
    ],
  };
  const catalogueFile = path.join(scratch, "catalogue.json");

  // The stand-in server's script and record, for every stand-in the program starts.
  const standInScript = path.join(scratch, "standin-script.json");
  const standInRecord = path.join(scratch, "standin-record.jsonl");
  const sdScript = path.join(scratch, "sd-script.json");
  const sdRecord = path.join(scratch, "sd-record.jsonl");
  const tool = (id, stem, asset, bytes, base) => ({
    id,
    label: id === "llama" ? "Движок llama.cpp" : "Движок stable-diffusion.cpp",
    program_stem: stem,
    release_page: `${base}/releases/${id}`,
    linux_x64: { version: "e2e-1", asset, sha256: sha(bytes), urls: [`${base}/assets/tools/${id}/e2e-1/${asset}`, `${base}/upstream/${asset}`], size: bytes.length },
  });

  // The runtime package the catalogue pins (scripts/install-deps keeps it in
  // the cache) and a model of the image tests that enlarges four times by
  // repeating each pixel, both served by the double.
  const runtimePackage = process.env.QN_ORT_TARBALL ||
    path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), ".cache"), "qn-veduzade", "onnxruntime-node-1.30.0.tgz");
  const runtimeMember = "package/bin/napi-v6/linux/x64/libonnxruntime.so.1";
  const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
  let runtimeTarball;
  let upscaleModel;
  const pictureModels = [];

  before(async () => {
    double = await startUpdateDouble();
    const engine = llamaArchive(scratch);
    writeStandInScript(standInScript, standInRecord);
    const sdEngine = sdStandInArchive(scratch);
    writeSdScript(sdScript, sdRecord);
    catalogue.tools = [tool("llama", "llama-server", "llama-e2e.zip", engine, double.base), tool("sd", "sd-cli", "sd-e2e.zip", sdEngine, double.base)];
    double.state.routes.set("/assets/tools/sd/e2e-1/sd-e2e.zip", (req, res) => {
      res.writeHead(200, { "Content-Type": "application/zip", "Content-Length": sdEngine.length });
      res.end(sdEngine);
    });
    // The mirror has no copy; the upstream release has.
    double.state.routes.set("/assets/tools/llama/e2e-1/llama-e2e.zip", (req, res) => {
      res.writeHead(404);
      res.end();
    });
    double.state.routes.set("/upstream/llama-e2e.zip", (req, res) => {
      res.writeHead(200, { "Content-Type": "application/zip", "Content-Length": engine.length });
      res.end(engine);
    });
    assert.ok(existsSync(runtimePackage), `${runtimePackage} is missing: scripts/install-deps fetches it`);
    runtimeTarball = readFileSync(runtimePackage);
    const models = path.join(scratch, "models");
    execFileSync(existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
      [path.join(repo, "tests", "ai", "image", "onnx_models.py"), models, "upscale-x4"]);
    upscaleModel = readFileSync(path.join(models, "upscale-x4.onnx"));
    // The board's picture models: a matte and a depth map of the image tests under the ids the board asks for.
    execFileSync(existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
      [path.join(repo, "tests", "ai", "image", "onnx_models.py"), models, "matte-sigmoid", "depth-affine"]);
    for (const [id, file] of [["birefnet-general", "matte-sigmoid"], ["depth-anything-v2-small", "depth-affine"]]) {
      const bytes = readFileSync(path.join(models, `${file}.onnx`));
      double.state.routes.set(`/hub/${id}.onnx`, (req, res) => {
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
        res.end(bytes);
      });
      pictureModels.push({
        id, label: id, role: "effect",
        assets: [
          { name: "libonnxruntime.so.1", url: `${double.base}/npm/onnxruntime-node-1.30.0.tgz`, member: runtimeMember,
            sha256: sha(runtimeTarball), download_size: runtimeTarball.length, installed_size: 45828512 },
          { name: "model.onnx", url: `${double.base}/hub/${id}.onnx`, sha256: sha(bytes), download_size: bytes.length, installed_size: bytes.length },
        ],
      });
    }
    catalogue.models.push({
      id: "e2e-upscale", label: "Upscale", role: "upscale",
      assets: [
        { name: "libonnxruntime.so.1", url: `${double.base}/npm/onnxruntime-node-1.30.0.tgz`, member: runtimeMember,
          sha256: sha(runtimeTarball), download_size: runtimeTarball.length, installed_size: 45828512 },
        { name: "model.onnx", url: `${double.base}/hub/model.onnx`, sha256: sha(upscaleModel), download_size: upscaleModel.length, installed_size: upscaleModel.length },
      ],
    });
    const serve = (bytes) => (req, res) => {
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
      res.end(bytes);
    };
    double.state.routes.set("/npm/onnxruntime-node-1.30.0.tgz", serve(runtimeTarball));
    double.state.routes.set("/hub/model.onnx", serve(upscaleModel));
    catalogue.models.push(...pictureModels);
    writeFileSync(catalogueFile, JSON.stringify(catalogue));
    double.state.routes.set("/v1/assets", (req, res) => {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify([{ id: "e2e-tiny/w/tiny.bin", name: "tiny.bin", url: `${double.base}/mirror/tiny.bin`, sha256: "", size: 0 }]));
    });
    double.state.routes.set("/mirror/tiny.bin", (req, res) => {
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": tiny.length });
      res.end(tiny);
    });
    double.state.offerStatus = 404;
    // No newer version: its card would come over the window at any moment of the cases below.
    double.state.updateVersion = "0.0.1";
    const archive = standInArchive(scratch);
    double.state.routes.set("/v1/ffmpeg", (req, res) => {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ version: "2026-10-01", url: `${double.base}/assets/ffmpeg.zip`, sha256: createHash("sha256").update(archive).digest("hex"), size: archive.length }));
    });
    double.state.routes.set("/assets/ffmpeg.zip", slowly(archive));
    const home = storageWith(path.join(scratch, "home"), {
      schemaVersion: 19,
      tasks: [],
      notes: [],
      settings: { wizardDone: false, ui: { lang: "ru" } },
      workspaces: { active: "manage" },
    });
    storage = home;
    programEnv = {
      ...home.env,
      PATH: pathWithoutFfmpeg(path.join(scratch, "bin")),
      QN_SERVICE_HOST: double.host,
      QN_SERVICE_CA: double.caFile,
      QN_TEST_CATALOG: catalogueFile,
      QN_LLAMA_STANDIN_SCRIPT: standInScript,
      QN_SD_STANDIN_SCRIPT: sdScript,
    };
    program = await startProgram({ env: programEnv });
    session = program.session;
    await waitForBridge(session);
  });
  after(async () => {
    await program?.stop();
    await double?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("«Скачать» goes on in the background and the finish says FFmpeg will finish downloading", async () => {
    await waitFor("document.querySelector('[data-wizard-step]')?.dataset.wizardStep === 'welcome'", "the wizard did not show");
    await click("[data-wiz-next]");
    await click("[data-wiz-next]");
    await waitFor("document.querySelector('[data-wiz-next]')?.disabled === false", "the storage folder was not filled in");
    await click("[data-wiz-next]");
    await waitFor("document.querySelector('[data-wizard-step]')?.dataset.wizardStep === 'ai'", "the local-model step did not show");
    await click("[data-wiz-next]");
    await waitFor("document.querySelector('[data-wiz-ff]')?.dataset.wizFf === 'missing'", "the encoder was not missing");
    await waitFor("!!document.querySelector('[data-wiz-ff-download]')", "no download was offered");
    await click("[data-wiz-ff-download]");
    await waitFor("document.querySelector('[data-wiz-ff]')?.dataset.wizFf === 'downloading'", "the download did not start");
    await click("[data-wiz-next]");
    assert.equal(await value("document.querySelector('[data-wizard-step]').dataset.wizardStep"), "finish");
    assert.match(await value("document.querySelector('[data-wiz-finish-text]').textContent"), / FFmpeg докачается в фоне\.$/);
    assert.match(await value("document.querySelector('[data-wiz-finish]').textContent"), /FFmpegСкачивается/);
    await click("[data-wiz-next]");
    await waitFor("!document.querySelector('[data-screen=\"wizard\"]')", "the wizard did not finish");
    await waitFor("window.__qnTest.store.getState().data.settings.wizardDone === true", "the choices were not applied");
  });

  test("a model of the test catalogue installs from the mirror with its progress and is removed again", async () => {
    const states = async () => Object.fromEntries((await invokeValue(session, "models_status")).map((m) => [m.id, m]));
    const listed = await states();
    assert.deepEqual(Object.keys(listed), ["e2e-tiny", "e2e-pair", "z-image-turbo", "qwen35-9b", "e2e-upscale", "birefnet-general", "depth-anything-v2-small"]);
    assert.equal(listed["e2e-tiny"].state, "missing");
    assert.equal(listed["e2e-pair"].state, "missing");
    const dir = listed["e2e-tiny"].dir;

    await pageValue(session, `window.__models = [];
      await window.__qnTest.listen("models:progress", (e) => { if (e.payload.model === "e2e-tiny") window.__models.push(e.payload); });`);
    assert.equal(await invokeValue(session, "model_install", { id: "e2e-tiny", token: null }), null);
    const done = (e) => e.asset === "w/tiny.bin" && e.ratio === 1 && e.done === 1;
    const events = await until(async () => {
      const seen = await value("window.__models");
      return seen.some(done) ? seen : null;
    }, "no event finished the file");
    assert.deepEqual(events[0], { model: "e2e-tiny", asset: "", ratio: 0, done: 0, total: 1, error: null, note: "mirror:on" });
    assert.ok(events.length >= 3, JSON.stringify(events));
    assert.ok(done(events.at(-1)), JSON.stringify(events.at(-1)));
    for (const e of events) assert.equal(e.error, null);

    assert.equal((await states())["e2e-tiny"].state, "ready");
    assert.ok(readFileSync(path.join(dir, "w", "tiny.bin")).equals(tiny), "the installed file is not the double's");

    assert.equal(await invokeValue(session, "model_remove", { id: "e2e-tiny" }), true);
    assert.equal((await states())["e2e-tiny"].state, "missing");
    assert.equal(existsSync(dir), false);
  });

  test("the settings' models page lists the catalogue with its states, installs a model from its card and removes it", async () => {
    await click("[data-settings-button]");
    await waitFor("!!document.querySelector('[data-settings-modal]')", "the settings window did not open");
    await click("[data-set-group=ai]");
    if (!(await value("document.querySelector('[aria-current=page]')?.dataset.setItem === 'models'"))) await click("[data-set-item=models]");
    // The page's parts together list each model of the catalogue once.
    await waitFor("[...document.querySelectorAll('[data-mm-part]')].every((p) => p.dataset.mmCount !== '')", "the models page did not list the catalogue");
    assert.deepEqual((await value("[...document.querySelectorAll('[data-mm-model]')].map((e) => e.dataset.mmModel)")).sort(),
      ["birefnet-general", "depth-anything-v2-small", "e2e-pair", "e2e-tiny", "e2e-upscale", "qwen35-9b", "z-image-turbo"]);
    const card = (id) => `document.querySelector('[data-mm-model=${JSON.stringify(id)}]')`;
    assert.equal(await value(`${card("e2e-tiny")}.dataset.mmState`), "missing");
    assert.equal(await value(`${card("e2e-tiny")}.querySelector('[data-mm-state-label]').textContent`), "Не установлена");
    await pageValue(session, `window.__states = [];
      const el = ${card("e2e-tiny")};
      new MutationObserver(() => window.__states.push(el.dataset.mmState)).observe(el, { attributes: true, attributeFilter: ["data-mm-state"] });
      el.querySelector('[data-mm-install]').click();`);
    // The licence comes first; the install that the page itself started before was not asked.
    await waitFor("!!document.querySelector('[data-legal-models=\"e2e-tiny\"]')", "the licence was not shown");
    await screenshot(process.env.QN_SHOTS, "settings-models-licence");
    await click("[data-legal-models-accept]");
    await waitFor(`${card("e2e-tiny")}?.dataset.mmState === 'ready'`, "the model did not become ready", 30000);
    assert.equal(await value(`${card("e2e-tiny")}.querySelector('[data-mm-state-label]').textContent`), "Готова");
    // A quick install can go from missing to ready within one drawing; what it passes through is never a failure.
    const seen = await value("window.__states");
    assert.ok(seen.every((x) => x === "installing" || x === "ready"), JSON.stringify(seen));
    await screenshot(process.env.QN_SHOTS, "settings-models");
    await pageValue(session, `${card("e2e-tiny")}.querySelector('[data-mm-remove]').click();`);
    await waitFor(`${card("e2e-tiny")}?.dataset.mmState === 'missing'`, "the model was not removed");
    await click(".qs-close");
    await waitFor("!document.querySelector('[data-settings-modal]')", "the settings window did not close");
  });

  test("an upscaling model installs with the real runtime and the page's picture comes back four times larger", async () => {
    assert.equal(await invokeValue(session, "model_install", { id: "e2e-upscale", token: null }), null);
    const model = (await invokeValue(session, "models_status")).find((m) => m.id === "e2e-upscale");
    assert.equal(model.state, "ready");

    // 64 × 48, each pixel its own colour.
    const w = 64, h = 48;
    const rgba = new Uint8Array(w * h * 4);
    for (let i = 0; i < w * h; i++) rgba.set([(i * 37) & 255, (i * 11 + 3) & 255, (i >> 4) & 255, 255], i * 4);
    const png = writePng(w, h, rgba).toString("base64");
    const answer = await pageValue(session, `
      const value = await window.__qnTest.invoke("img_upscale", { modelId: "e2e-upscale", png: ${JSON.stringify(png)}, factor: 4 });
      return { keys: Object.keys(value), value };`);
    assert.deepEqual(answer.keys, ["src", "w", "h", "on"]);
    assert.match(answer.value.src, /^[0-9a-f]{16}\.png$/);
    assert.deepEqual({ ...answer.value, src: "" }, { src: "", w: 256, h: 192, on: "процессор" });

    const stored = readPng(readFileSync(path.join(model.dir, "..", "..", "_media", answer.value.src)));
    assert.deepEqual([stored.width, stored.height], [256, 192]);
    const wrong = [];
    for (let y = 0; y < 192; y++) {
      for (let x = 0; x < 256; x++) {
        const s = ((y >> 2) * w + (x >> 2)) * 4;
        const want = [rgba[s], rgba[s + 1], rgba[s + 2], rgba[s + 3]];
        if (stored.rgba(x, y).some((v, k) => v !== want[k])) wrong.push([x, y]);
      }
    }
    assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} pixels differ from the nearest enlargement`);
  });

  test("on a board, «Убрать фон» stores its result and the board shows it until the effect is off; depth blur follows the focus", async () => {
    for (const id of ["birefnet-general", "depth-anything-v2-small"]) assert.equal(await invokeValue(session, "model_install", { id, token: null }), null);
    // 96 × 64: the left three quarters far (red 0), the right quarter near (red 255), over a 4-pixel checker.
    const w = 96, h = 64;
    const rgba = new Uint8Array(w * h * 4);
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) rgba.set([x < 72 ? 0 : 255, ((x >> 2) + (y >> 2)) & 1 ? 230 : 30, 120, 255], (y * w + x) * 4);
    const own = `local-media://${await invokeValue(session, "save_media", { base64Data: writePng(w, h, rgba).toString("base64"), ext: "png" })}`;
    const board = { v: 2, items: [{ id: "pic", type: "img", x: 100, y: 100, w: 288, h: 192, src: own, flip: 1, rot: 0 }] };
    // The board's task and tab go again at the end, so the cases after this one find the areas as they were.
    await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
      window.__qnBoardBefore = d.workspaces;
      st.persist({ ...d, tasks: [...d.tasks, { id: "tb", title: "Доска", tabs: [{ id: "cvb", name: "Холст 1", type: "canvas", content: arguments[0] }] }],
        workspaces: { ...d.workspaces, active: "canvas", docs: { tabs: [{ id: "wb", kind: "task", objectId: "tb", pageTabId: "cvb" }], activeTabId: "wb" } } });`, JSON.stringify(board));
    try {
      const hook = (body) => pageValue(session, `const c = window.__qnTest.canvas; ${body}`);
      await until(async () => (await hook("return !!(c && c.doc && c.doc() && c.doc().items.length === 1);")), "the board did not open", 30000);
      const win = await focusProgram({ programPid: program.pid() });
      // The inspector is taller than the window with the AI-edit sections: a control is scrolled to first, as a user would.
      const press = async (css) => {
        await until(() => boxOf(session, css), `no ${css}`, 15000);
        await pageValue(session, "document.querySelector(arguments[0]).scrollIntoView({ block: 'center', behavior: 'instant' }); return true;", css);
        await clickAt(win, await boxOf(session, css));
      };
      // A click on the picture selects it and gives the board the keys; a click that came before the board took presses is made again.
      const selected = async () => JSON.stringify(await hook("return c.selection();")) === '["pic"]';
      for (let attempt = 0; attempt < 3 && !(await selected()); attempt++) {
        await press("[data-item='pic']");
        if (await soon(selected, 5000)) break;
      }
      await until(selected, "the picture is not selected");
      // The inspector is open unless the user closed it.
      if (!(await boxOf(session, "[data-inspector]"))) key("bracketright");
      const effect = async (type) => (await hook("return c.doc().items[0].effects ?? [];")).find((e) => e.type === type);
      const mediaPng = async (ref) => readPng(readFileSync(await invokeValue(session, "get_media_path", { relpath: ref.slice("local-media://".length) })));

      await press("[data-inspector] [data-add-effect]");
      await press("[data-effect-menu] [data-offer='bgremove']");
      await press("[data-inspector] [data-bg-run]");
      await until(async () => !!(await effect("bgremove"))?.src, "the background removal stored no result", 60000);
      const cut = await effect("bgremove");
      assert.match(cut.src, /^local-media:\/\/[0-9a-f]{16}\.png$/);
      assert.deepEqual([cut.model, cut.w, cut.h], ["birefnet-general", w, h]);
      const cutPng = await mediaPng(cut.src);
      // The matte follows the red plane: the far part and the near part get different alpha.
      assert.notEqual(cutPng.rgba(10, 10)[3], cutPng.rgba(90, 10)[3]);
      assert.equal(await hook("return c.effects.pictureOf('pic');"), cut.src);
      await until(async () => (await pageValue(session, "const i = document.querySelector('[data-item=\"pic\"] img'); return i ? i.src : '';")).length > 0, "the board shows no picture");
      const shown = () => pageValue(session, "const i = document.querySelector('[data-item=\"pic\"] img'); return i ? i.getAttribute('src') : '';");
      const withResult = await shown();
      await press(`[data-inspector] [data-effect-on='${cut.id}']`);
      await until(async () => (await effect("bgremove")).on === false, "the effect did not switch off");
      assert.equal(await hook("return c.effects.pictureOf('pic');"), own);
      await until(async () => (await shown()) !== withResult, "the board still shows the result");

      // Depth blur: its map, then a picture sharp where the depth is the focus.
      await press("[data-inspector] [data-add-effect]");
      await press("[data-effect-menu] [data-offer='depthblur']");
      await press("[data-inspector] [data-depth-run]");
      await until(async () => { const e = await effect("depthblur"); return !!e?.depth && !!e?.src; }, "the depth blur made no picture", 60000);
      const blurredShare = async (ref) => {
        const p = await mediaPng(ref);
        let off = 0;
        for (let y = 0; y < p.height; y++) for (let x = 0; x < p.width; x++) {
          const s = (Math.floor((y * h) / p.height) * w + Math.floor((x * w) / p.width)) * 4;
          if (Math.abs(p.rgba(x, y)[1] - rgba[s + 1]) > 40) off++;
        }
        return off / (p.width * p.height);
      };
      const atHalf = await effect("depthblur");
      const shareHalf = await blurredShare(atHalf.src);
      // The focus slider to its start: the far part in focus.
      await press("[data-inspector] [data-slider='depthblur-focus'] input");
      key("Home");
      await until(async () => { const e = await effect("depthblur"); return e.focus === 0 && e.src !== atHalf.src; }, "the focus did not make a new picture", 30000);
      const shareFar = await blurredShare((await effect("depthblur")).src);
      key("End");
      await until(async () => { const e = await effect("depthblur"); return e.focus === 1; }, "the focus did not reach 1", 30000);
      await until(async () => (await blurredShare((await effect("depthblur")).src)) !== shareFar, "the picture did not follow the focus to 1", 30000);
      const shareNear = await blurredShare((await effect("depthblur")).src);
      assert.ok(shareFar < shareNear, `blurred share ${shareFar} with the far part in focus, ${shareNear} with the near part (${shareHalf} at 0.5)`);
      await screenshot(process.env.QN_SHOTS, "canvas-depth-blur");
    } finally {
      await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
        st.persist({ ...d, tasks: d.tasks.filter((t) => t.id !== "tb"), workspaces: window.__qnBoardBefore });`);
    }
  });

  // An engine the system has, before anything is installed: the stand-in put
  // on the program's own search path, no path set. Its record is its own, so
  // the cases after this one count only their starts; everything it set is
  // undone at the end.
  test("with llama-server on the search path and no path set, the chat's engine card finds it and starts it", async () => {
    const files = path.dirname(path.dirname((await invokeValue(session, "models_status"))[0].dir));
    const weights = path.join(files, "_models", "qwen35-9b", "Qwen3.5-9B-Q4_K_M.gguf");
    mkdirSync(path.dirname(weights), { recursive: true });
    writeFileSync(weights, "GGUF stand-in weights");
    const onPath = path.join(scratch, "bin", "llama-server");
    const record = path.join(scratch, "path-standin-record.jsonl");
    writeStandInScript(standInScript, record);
    const card = "[data-assistant-engine-steps]";
    try {
      assert.equal((await invokeValue(session, "llama_status")).exe, "");
      await updateAway();
      await realClick("[data-assistant-open]");
      await waitFor("document.querySelector('[data-assistant-panel]')?.dataset.state === 'idle'", "the panel did not open");
      await realClick("[data-model-chip]");
      await waitFor("document.querySelectorAll('[data-model-option]').length > 0", "the model menu did not open");
      await realClick("[data-model-option='qwen35-9b']");
      await waitFor(`document.querySelector('${card} [data-eng-steps]')?.dataset.engSteps === 'download'`, "the card did not show the steps");
      const text = await value(`document.querySelector('${card}').textContent`);
      for (const windows of [".exe", "win-vulkan", "C:\\"]) assert.ok(!text.includes(windows), `the card speaks of Windows (${windows}): ${text}`);
      await screenshot(process.env.QN_SHOTS, "engine-card-linux");

      copyFileSync(standInPath(), onPath);
      await realClick("[data-engine-start]");
      await waitFor(`!document.querySelector('${card}') && !document.querySelector('[data-assistant-engine-row]')`, "the card stayed: the server did not come up", 60000);
      const starts = standInEvents(record, "start");
      assert.equal(starts.length, 1);
      assert.equal(starts[0].argv[0], onPath);
      const status = await invokeValue(session, "llama_status");
      assert.deepEqual([status.running, status.ours, status.exe], [true, true, onPath]);
      await waitFor(`window.__qnTest.store.getState().data.settings.llamaPath === ${JSON.stringify(onPath)}`, "the program found was not remembered");
      await realClick("[data-assistant-close]");
      await waitFor("!document.querySelector('[data-assistant-panel]')", "the panel stayed open");
    } finally {
      await invokeValue(session, "llama_stop");
      rmSync(onPath, { force: true });
      await invokeValue(session, "llama_set_path", { path: null, idleMin: null, ctx: 0 });
      await pageValue(session, `const s = window.__qnTest.store.getState(); s.persist({ ...s.data, settings: { ...s.data.settings, llamaPath: null } });`);
      writeStandInScript(standInScript, standInRecord);
    }
  });

  test("the engines are missing on the fresh root, and llama.cpp installs from the test catalogue and answers", async () => {
    const states = async () => Object.fromEntries((await invokeValue(session, "tools_status")).map((t) => [t.id, t]));
    const files = path.dirname(path.dirname((await invokeValue(session, "models_status"))[0].dir));
    assert.equal(existsSync(path.join(files, "_tools")), false);
    const before = await states();
    assert.deepEqual(Object.keys(before), ["llama", "sd"]);
    for (const [id, stem] of [["llama", "llama-server"], ["sd", "sd-cli"]]) {
      assert.equal(before[id].state, "missing");
      assert.equal(before[id].version, "");
      assert.equal(before[id].pinned, "e2e-1");
      assert.equal(before[id].exe, path.join(files, "_tools", id, stem));
    }

    await pageValue(session, `window.__tools = [];
      await window.__qnTest.listen("models:progress", (e) => { if (e.payload.model === "llama") window.__tools.push(e.payload); });`);
    const exe = await invokeValue(session, "tool_install", { id: "llama" });
    assert.equal(exe, before.llama.exe);
    const after = await states();
    assert.equal(after.llama.state, "ready");
    assert.equal(after.llama.version, "e2e-1");
    assert.equal(after.sd.state, "missing");
    assert.equal(execFileSync(exe, ["--version"], { encoding: "utf8" }).trim(), standInVersion);
    const dir = path.dirname(exe);
    assert.deepEqual(readdirSync(dir).sort(), ["_version", "libggml.so", "llama-server"]);
    const events = await until(async () => {
      const seen = await value("window.__tools");
      return seen.some((e) => e.ratio === 1 && e.done === 1) ? seen : null;
    }, "no event finished the installation");
    assert.deepEqual(events[0], { model: "llama", asset: "Движок llama.cpp", ratio: 0, done: 0, total: 1, error: null });
    assert.deepEqual(events.at(-1), { model: "llama", asset: "Движок llama.cpp", ratio: 1, done: 1, total: 1, error: null });
  });

  // A weights file in the models folder of a local model, and the JSON text
  // of a reply as the page got it (WebDriver would not keep the key order).
  const model = { modelId: "e2e-llm", file: "model-q4.gguf" };
  const weightsFile = async () => {
    const files = path.dirname(path.dirname((await invokeValue(session, "models_status"))[0].dir));
    const file = path.join(files, "_models", model.modelId, model.file);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, "GGUF stand-in weights");
    return file;
  };
  const replyText = (cmd, args) =>
    pageValue(session, `return JSON.stringify(await window.__qnTest.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}));`);

  test("the local model server: plan, start with the installed engine, status and stop from the page", async () => {
    const weights = await weightsFile();
    // This machine's only adapter is a software one: the processor row.
    assert.equal((await invokeValue(session, "gpu_info")).vram_mb, 0);
    const plan = await replyText("llama_plan", { exe: "", ...model, port: null });
    assert.equal(plan, JSON.stringify({
      command: ` -m ${weights} --host 127.0.0.1 --port 8080 -ngl 0 -c 8192 --jinja`,
      words: "все слои на процессоре, контекст 8192",
      gguf: weights,
      vram_mb: 0,
    }));

    const port = await freePort();
    const exe = (await invokeValue(session, "tools_status")).find((t) => t.id === "llama").exe;
    const started = await replyText("llama_start", { exe: null, ...model, port });
    assert.equal(started, JSON.stringify({
      running: true, ours: true, exe, port, base_url: `http://127.0.0.1:${port}`, idle_min: 0,
      plan: "все слои на процессоре, контекст 8192", ctx: 0,
    }));
    const [start] = standInEvents(standInRecord, "start");
    const shown = (await invokeValue(session, "llama_plan", { exe: "", ...model, port })).command;
    assert.equal(shown, ["", ...start.argv.slice(1)].join(" "), "the server got another command line than the plan shows");

    const status = await invokeValue(session, "llama_status");
    assert.equal(status.running, true);
    assert.equal(status.ours, true);
    assert.equal(status.ctx, 8192);

    const stopped = await invokeValue(session, "llama_stop");
    assert.equal(stopped.running, false);
    assert.equal(stopped.ours, false);
    assert.equal(stopped.plan, "");
    assert.ok(processEnded(start.pid), "the stand-in outlived the stop");
    assert.equal(standInEvents(standInRecord, "term").length, 1);
  });

  test("a chat turn naming the model starts the installed server cold, streams, and a cancelled one leaves it", async () => {
    await weightsFile();
    writeStandInScript(standInScript, standInRecord, {
      // The second answer's pieces come 3 s apart, its end far past the wait for the abort's answer.
      replies: [{ text: "раз два три", gap_ms: 20 }, { text: "очень долгий ответ, который никто не дождётся", gap_ms: 3000 }],
    });
    const starts = standInEvents(standInRecord, "start").length;
    const { port } = await invokeValue(session, "llama_status");
    const req = (job) => chatRequest({
      job, model: model.file, base_url: `http://127.0.0.1:${port}`, messages: [{ role: "user", text: "посчитай" }],
      model_id: model.modelId, weights_file: model.file, claim: `${job}#1`,
    });
    const got = await streamedChat(session, req("chat:cold"));
    assert.equal(got.reply.text, "раз два три");
    assert.deepEqual(got.deltas, [
      { job: "chat:cold", text: "раз", start: true }, { job: "chat:cold", text: " два", start: false }, { job: "chat:cold", text: " три", start: false },
    ]);
    const started = standInEvents(standInRecord, "start");
    assert.equal(started.length, starts + 1, "the turn did not start the server once");
    assert.deepEqual(started.at(-1).argv.slice(1, 5), ["-m", await weightsFile(), "--host", "127.0.0.1"]);
    const status = await invokeValue(session, "llama_status");
    assert.equal(status.running, true);
    assert.equal(status.ours, true);

    const aborted = await chatAbortedMidStream(session, req("chat:held"));
    assert.equal(aborted.found, true);
    assert.deepEqual(aborted.outcome, { ok: false, error: "Запрос отменён" });
    await until(() => standInEvents(standInRecord, "closed").length === 1, "the server did not see its connection closed", 5000);
    // The answer kept under the claim is the same.
    assert.deepEqual(await invokeIn(session, "job_claim", { key: "chat:held#1" }), { ok: false, error: "Запрос отменён" });
    assert.equal((await invokeValue(session, "llama_stop")).running, false);
    writeStandInScript(standInScript, standInRecord);
  });

  test("a picture drawn by the installed engine for a model of sparse files, and a second one cancelled", async () => {
    const exe = await invokeValue(session, "tool_install", { id: "sd" });
    const folder = (await invokeValue(session, "models_status")).find((m) => m.id === "z-image-turbo").dir;
    for (const asset of catalogue.models.find((m) => m.id === "z-image-turbo").assets) {
      const file = path.join(folder, asset.name);
      mkdirSync(path.dirname(file), { recursive: true });
      writeFileSync(file, "");
      execFileSync("truncate", ["-s", String(asset.installed_size), file]);
    }
    const req = (job, runId) => ({ provider: "local-sd", kind: "local", model_id: "z-image-turbo", task: "generate",
      prompt: "a lighthouse at dusk", width: 256, height: 256, seed: 11, job, run_id: runId, page: "e2e" });
    const drawn = await pageValue(session, `
      const progress = [];
      const stop = await window.__qnTest.listen("gen:progress", (e) => progress.push(e.payload));
      const answer = await window.__qnTest.invoke("gen_image", { req: ${JSON.stringify(req("gen-1", "run-1"))} });
      stop();
      return { answer, progress };`);
    assert.equal(drawn.answer.provider, "local-sd");
    assert.equal(drawn.answer.width, 256);
    assert.deepEqual(drawn.answer.images, [drawn.answer.image]);
    const png = Buffer.from(drawn.answer.image, "base64");
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [256, 256]);
    const sampled = drawn.progress.filter((p) => p.phase === "sample");
    assert.ok(sampled.length > 0, JSON.stringify(drawn.progress));
    assert.deepEqual(sampled.at(-1), { phase: "sample", ratio: 1, step: sampled.at(-1).steps, steps: sampled.at(-1).steps, note: null });
    assert.deepEqual(readdirSync(path.join(folder, "_run")), []);
    const [first] = standInEvents(sdRecord, "start");
    assert.equal(first.argv[0], exe);
    assert.equal(first.cwd, folder);

    // The second engine's steps take minutes: only the cancel ends it within the wait below.
    writeSdScript(sdScript, sdRecord, { step_ms: 600000 });
    await pageValue(session, `window.__gen2 = window.__qnTest.invoke("gen_image", { req: ${JSON.stringify(req("gen-2", "run-2"))} })
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error?.message ?? error) }));`);
    const second = await until(() => standInEvents(sdRecord, "start")[1], "the second engine did not start");
    assert.equal(await invokeValue(session, "abort_job", { key: "gen-2" }), true);
    const cancelled = await pageValue(session, "return await window.__gen2;");
    assert.deepEqual(cancelled, { ok: false, error: "Запрос отменён" });
    assert.ok(processEnded(second.pid), "the engine outlived the cancel");
    assert.equal(standInEvents(sdRecord, "start").length, 2, "an engine ran after the cancel");
    writeSdScript(sdScript, sdRecord);
  });

  // The assistant panel in the window, on the installed local model whose
  // server the stand-in plays. The answers are the stand-in's script.
  const answer = "Первый кусок, второй кусок, третий кусок и четвёртый кусок.";
  const storedChat = (doc) => doc?.assistant?.chats?.find((c) => c.msgs.some((m) => m.role === "user"));
  const talk = (chat) => (chat?.msgs ?? []).filter((m) => m.role === "user" || m.role === "assistant").map((m) => [m.role, m.text]);
  // A real click once nothing covers the element's middle; what covers it is named otherwise.
  const covering = (css) => pageValue(session, `const e = document.querySelector(${JSON.stringify(css)}); if (!e) return "nothing: it is gone";
    const r = e.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit && e.contains(hit) ? null : (hit?.outerHTML.slice(0, 120) ?? "nothing");`);
  const realClick = async (css) => {
    await waitFor(`!!document.querySelector(${JSON.stringify(css)})`, `${css} did not show`);
    let cover = await covering(css);
    for (let attempt = 0; cover && attempt < 3; attempt += 1) {
      if (await value("!!document.querySelector('[data-update-card] [data-upd-close]')")) await realClick("[data-update-card] [data-upd-close]");
      await soon(async () => !(await covering(css)), 1000);
      cover = await covering(css);
    }
    assert.equal(cover, null, `${css} is covered by ${cover}`);
    const win = await focusProgram({ programPid: program.pid() });
    await clickAt(win, await boxOf(session, css));
  };
  // The update the double offers is put off first, as a user would.
  const updateAway = async () => {
    if (!(await value("!!document.querySelector('[data-update-card] [data-upd-close]')"))) return;
    await realClick("[data-update-card] [data-upd-close]");
    await waitFor("!document.querySelector('[data-update-card]')", "the update card stayed");
  };
  const ask = async (text) => {
    await updateAway();
    await realClick("[data-assistant-input]");
    const hit = await pageValue(session, `const r = document.querySelector("[data-assistant-input]").getBoundingClientRect();
      const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); return e ? e.outerHTML.slice(0, 120) : null;`);
    await waitFor("document.activeElement?.matches('[data-assistant-input]')", `the composer took no focus; its middle shows ${hit}`);
    typeText(text);
    await waitFor(`document.querySelector('[data-assistant-input]').value === ${JSON.stringify(text)}`, "the question was not typed");
    key("Return");
  };

  // A new chat of the panel on the installed local model; its id.
  const freshLocalChat = async (firstChat) => {
    if (!(await value("!!document.querySelector('[data-assistant-panel]')"))) await realClick("[data-assistant-open]");
    await realClick("[data-assistant-new]");
    await waitFor(`window.__qnTest.store.getState().data.assistant.openId !== ${JSON.stringify(firstChat)}`, "no new chat was opened");
    await realClick("[data-model-chip]");
    await waitFor("document.querySelectorAll('[data-model-option]').length > 0", "the model menu did not open");
    await realClick("[data-model-option='qwen35-9b']");
    await waitFor("document.querySelector('[data-model-chip]')?.dataset.modelChip === 'qwen35-9b'", "the local model was not chosen");
    return value("window.__qnTest.store.getState().data.assistant.openId");
  };

  test("the assistant panel streams an answer of the local model in, stops a second one at once and prints the chat", async () => {
    const files = path.dirname(path.dirname((await invokeValue(session, "models_status"))[0].dir));
    const weights = path.join(files, "_models", "qwen35-9b", "Qwen3.5-9B-Q4_K_M.gguf");
    mkdirSync(path.dirname(weights), { recursive: true });
    writeFileSync(weights, "GGUF stand-in weights");
    writeStandInScript(standInScript, standInRecord, {
      replies: [{ text: answer, gap_ms: 120 }, { text: "«Куски по порядку.»" }, { text: "очень долгий ответ, который никто не дождётся", gap_ms: 3000 }],
    });
    const port = await freePort();
    assert.equal((await invokeValue(session, "llama_start", { exe: null, modelId: "qwen35-9b", file: "Qwen3.5-9B-Q4_K_M.gguf", port })).running, true);

    await updateAway();
    await realClick("[data-assistant-open]");
    await waitFor("document.querySelector('[data-assistant-panel]')?.dataset.state === 'idle'", "the panel did not open");
    await realClick("[data-model-chip]");
    const chipHit = await pageValue(session, `const r = document.querySelector("[data-model-chip]").getBoundingClientRect();
      const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); return JSON.stringify([r.left, r.top, r.width, e ? e.outerHTML.slice(0, 160) : null]);`);
    await waitFor("document.querySelectorAll('[data-model-option]').length > 0", `the model menu did not open; the chip's middle shows ${chipHit}`);
    const options = await value("[...document.querySelectorAll('[data-model-option]')].map((o) => o.dataset.modelOption)");
    assert.ok(options.includes("qwen35-9b"), `the menu lists ${options}; the models: ${JSON.stringify((await invokeValue(session, "models_status")).map((m) => [m.id, m.state]))}`);
    await realClick("[data-model-option='qwen35-9b']");
    await waitFor("document.querySelector('[data-model-chip]')?.dataset.modelChip === 'qwen35-9b'", "the local model was not chosen");

    // Every text the live answer showed, as the page drew it.
    await pageValue(session, `
      window.__live = [];
      window.__liveWatch = new MutationObserver(() => {
        const text = document.querySelector('[data-msg-role="live"] .qn-md')?.textContent ?? "";
        if (text && text !== window.__live.at(-1)) window.__live.push(text);
      });
      window.__liveWatch.observe(document.querySelector('[data-assistant-panel]'), { subtree: true, childList: true, characterData: true });`);
    await ask("Расскажи по кускам");
    await waitFor("document.querySelector('[data-assistant-panel]').dataset.state === 'busy'", "the turn did not start");
    await waitFor(`[...document.querySelectorAll('[data-msg-role="assistant"]')].some((m) => m.textContent.includes(${JSON.stringify(answer)}))`, "the answer did not land in the chat", 30000);
    const live = await pageValue(session, "window.__liveWatch.disconnect(); return window.__live;");
    assert.ok(live.length >= 3, `the answer showed ${live.length} times while it streamed: ${JSON.stringify(live)}`);
    assert.ok(live.every((text, i) => i === 0 || text.startsWith(live[i - 1].replace(/▋$/, ""))), JSON.stringify(live));
    await waitFor("document.querySelector('[data-assistant-panel]').dataset.state === 'idle'", "the turn did not end");
    const sent = standInEvents(standInRecord, "request").filter((r) => r.path === "/v1/chat/completions");
    assert.ok(sent.length >= 1);

    const closedBefore = standInEvents(standInRecord, "closed").length;
    await ask("А теперь длинно");
    await waitFor(`document.querySelector('[data-msg-role="live"]')?.textContent.includes("очень")`, "the second answer did not start", 20000);
    await realClick("[data-assistant-stop]");
    const stopHit = await pageValue(session, `const b = document.querySelector("[data-assistant-stop]"); if (!b) return "no stop button";
      const r = b.getBoundingClientRect(); return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.outerHTML.slice(0, 120) ?? null;`);
    await waitFor("document.querySelector('[data-assistant-panel]').dataset.state === 'cancelled'", `the panel did not show the stop; the button's middle shows ${stopHit}`, 3000);
    assert.equal(await value("!!document.querySelector('[data-msg-role=\"live\"]')"), false);
    await until(() => standInEvents(standInRecord, "closed").length > closedBefore, "the server did not see its connection closed", 5000);
    // The call's own answer (the cancellation) has come back; of it only the text shown before the stop is in the chat, marked.
    await waitFor("!!document.querySelector('[data-assistant-send]')", "the send button did not come back");
    const chat = storedChat(await value("window.__qnTest.store.getState().data"));
    assert.deepEqual(talk(chat).slice(0, 3), [["user", "Расскажи по кускам"], ["assistant", answer], ["user", "А теперь длинно"]]);
    const cut = chat.msgs.at(-1);
    assert.ok(cut.role === "assistant" && cut.stopped === true && cut.text.startsWith("очень"), JSON.stringify(cut));
    await waitFor("!!document.querySelector('[data-msg-role=\"assistant\"] [data-msg-stopped]')", "the stopped answer is not marked");
    assert.equal(chat.msgs.some((m) => m.err), false);
    assert.equal(chat.title, "Куски по порядку");

    await realClick("[data-assistant-menu]");
    const head = await pageValue(session, `return document.querySelector(".qn-as-head")?.outerHTML.slice(0, 1500);`);
    await waitFor("!!document.querySelector('[data-assistant-pdf]')", `the menu did not open: ${head}`);
    await realClick("[data-assistant-pdf]");
    const exportDir = path.join(files, "_export");
    // The toast names the file, above the panel that started it.
    await waitFor(`document.querySelector('.qn-toast')?.textContent.startsWith(${JSON.stringify(`PDF сохранён: ${exportDir}/`)})`, "no toast named the PDF's place", 60000);
    assert.equal(await covering(".qn-toast"), null);
    const pdf = await until(() => (existsSync(exportDir) ? readdirSync(exportDir).find((f) => f.endsWith(".pdf")) : null), "no PDF was written", 60000);
    const text = execFileSync("pdftotext", ["-layout", path.join(exportDir, pdf), "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
    for (const part of ["Расскажи по кускам", "Первый кусок, второй кусок", "А теперь длинно", "Тувра"]) assert.ok(text.includes(part), `the PDF lacks «${part}»: ${text}`);

    await waitFor("window.__qnTest.store.getState().saveState !== 'saving'", "the document was not saved");
    writeStandInScript(standInScript, standInRecord);

    // For a person to look at: the panel in both themes (a new theme mounts the frame afresh).
    await screenshot(process.env.QN_SHOTS, "assistant-panel-dark");
    for (const theme of ["light", "dark"]) {
      await pageValue(session, `const s = window.__qnTest.store.getState(); s.persist({ ...s.data, settings: { ...s.data.settings, theme: ${JSON.stringify(theme)} } });`);
      await waitFor(`document.documentElement.getAttribute("data-theme") === ${JSON.stringify(theme)}`, `the ${theme} theme did not apply`);
      if (!(await value("!!document.querySelector('[data-assistant-panel]')"))) await realClick("[data-assistant-open]");
      await waitFor(`document.querySelectorAll('[data-msg-role="assistant"]').length === 2`, "the panel did not show the chat");
      if (theme === "light") await screenshot(process.env.QN_SHOTS, "assistant-panel-light");
    }
  });

  test("the composer lists the / commands only at the start of its text, and Enter puts the chosen one in without sending", async () => {
    if (!(await value("!!document.querySelector('[data-assistant-panel]')"))) await realClick("[data-assistant-open]");
    await updateAway();
    const before = talk(storedChat(await value("window.__qnTest.store.getState().data"))).length;
    const cleared = async () => {
      key("End", ...Array(12).fill("BackSpace"));
      await waitFor(`document.querySelector('[data-assistant-input]').value === ""`, "the composer was not cleared");
    };
    await realClick("[data-assistant-input]");
    await waitFor("document.activeElement?.matches('[data-assistant-input]')", "the composer took no focus");
    typeText("пока /кар");
    await waitFor(`document.querySelector('[data-assistant-input]').value === "пока /кар"`, "the text was not typed");
    assert.equal(await value("!!document.querySelector('[data-mention-popup]')"), false, "a command list opened after other text");
    await cleared();
    typeText("/кар");
    await waitFor(`[...document.querySelectorAll('[data-mention-item]')].map((b) => b.dataset.mentionItem).join() === "cmd:картинка"`, "the command list did not offer «/картинка»");
    key("Return");
    await waitFor(`document.querySelector('[data-assistant-input]').value === "/картинка "`, "the command was not put in");
    assert.equal(await value("!!document.querySelector('[data-mention-popup]')"), false);
    assert.equal(await value("document.querySelector('[data-assistant-panel]').dataset.state"), "idle");
    assert.equal(talk(storedChat(await value("window.__qnTest.store.getState().data"))).length, before, "Enter in the list sent the text");
    await cleared();
  });

  test("the notes' AI writing dialog answers through the local model picked in it, and its answer goes into the page", async () => {
    assert.equal(await value("window.__qnTest.quick ?? null"), null, "a test hook stands in for the quick requests");
    const reply = "Свет ставим мягкий, сбоку от окна.";
    const question = "Как поставить свет";
    const files = path.dirname(path.dirname((await invokeValue(session, "models_status"))[0].dir));
    const weights = path.join(files, "_models", "qwen35-9b", "Qwen3.5-9B-Q4_K_M.gguf");
    mkdirSync(path.dirname(weights), { recursive: true });
    writeFileSync(weights, "GGUF stand-in weights");
    writeStandInScript(standInScript, standInRecord, { replies: [{ text: reply }] });
    assert.equal((await invokeValue(session, "llama_stop")).running, false);
    const port = await freePort();
    assert.equal((await invokeValue(session, "llama_start", { exe: null, modelId: "qwen35-9b", file: "Qwen3.5-9B-Q4_K_M.gguf", port })).running, true);
    const asks = () => standInEvents(standInRecord, "request").filter((r) => r.path === "/v1/chat/completions" && r.body.includes(question));
    if (await value("!!document.querySelector('[data-assistant-panel]')")) await realClick("[data-assistant-close]");
    const blocks = [{ id: "w1", type: "paragraph", props: {}, content: [{ type: "text", text: "Съёмка у окна.", styles: {} }], children: [] }];
    await pageValue(session, `const s = window.__qnTest.store.getState(); const d = s.data; const ws = d.workspaces;
      const pages = [...d.pages, { id: "e2e-write", title: "Заметка о свете", content: ${JSON.stringify(JSON.stringify(blocks))}, parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null }];
      const tabs = ws.docs.tabs.map((x) => (x.kind === "overview" ? { ...x, pageTabId: "e2e-write" } : x));
      s.persist({ ...d, pages, workspaces: { ...ws, active: "notes", docs: { ...ws.docs, tabs, activeTabId: tabs.find((x) => x.kind === "overview").id } } });`);
    const line = `[data-page-view="e2e-write"] [data-id="w1"] .bn-inline-content`;
    await updateAway();
    await realClick(line);
    await waitFor("!!document.activeElement?.closest('[data-page-view] .bn-editor')", "the page's editor took no focus");
    key("End");
    typeText("/нейросеть");
    await waitFor(`[...document.querySelectorAll("#bn-suggestion-menu .bn-suggestion-menu-item")].some((e) => e.textContent.includes("Нейросеть: написать"))`, "the slash menu did not offer the AI item");
    key("Return");
    await waitFor("document.querySelector('[data-page-ai-dialog]')?.dataset.pageAiDialog === 'insert'", "the AI dialog did not open");

    const chip = "[data-page-ai-dialog] [data-model-chip]";
    await realClick(chip);
    await waitFor("!!document.querySelector('[data-model-menu] [data-model-option=\"qwen35-9b\"]')", `the dialog's model menu does not list the local model: ${await value("[...document.querySelectorAll('[data-model-option]')].map((o) => o.dataset.modelOption).join()")}`);
    await screenshot(process.env.QN_SHOTS, "notes-ai-dialog-models");
    await realClick("[data-model-menu] [data-model-option='qwen35-9b']");
    await waitFor(`document.querySelector(${JSON.stringify(chip)})?.dataset.modelChip === 'qwen35-9b'`, "the dialog did not take the local model");
    assert.equal(await value("document.querySelector('[data-page-ai-dialog] [data-quick-mode]').dataset.quickMode"), "local");

    await realClick("[data-page-ai-request]");
    await waitFor("document.activeElement?.matches('[data-page-ai-request]')", "the request field took no focus");
    typeText(question);
    await waitFor(`document.querySelector('[data-page-ai-request]').value === ${JSON.stringify(question)}`, "the request was not typed");
    await realClick("[data-page-ai-ask]");
    await waitFor(`document.querySelector('[data-page-ai-answer]')?.textContent === ${JSON.stringify(reply)}`,
      `the dialog showed no answer; it says ${await value("document.querySelector('[data-page-ai-error]')?.textContent ?? null")}`, 30000);
    assert.equal(asks().length, 1, "the local server did not get the request once");
    const sent = JSON.parse(asks()[0].body);
    assert.equal(sent.messages.at(-1).role, "user");
    assert.ok(JSON.stringify(sent.messages.at(-1).content).includes(question), JSON.stringify(sent.messages.at(-1)));

    await realClick("[data-page-ai-insert]");
    await waitFor("!document.querySelector('[data-page-ai-dialog]')", "the dialog stayed open");
    await waitFor(`document.querySelector('[data-page-view="e2e-write"]')?.textContent.includes(${JSON.stringify(reply)})`, "the answer did not go into the page");
    await until(async () => {
      const page = (await value("window.__qnTest.store.getState().data.pages")).find((p) => p.id === "e2e-write");
      return page?.content.includes(reply);
    }, "the page with the answer was not stored");

    // The cases after this one find the manage area and the auto mode as they were.
    await pageValue(session, `const s = window.__qnTest.store.getState(); const { aiQuickMode, aiQuickModel, ...settings } = s.data.settings;
      s.persist({ ...s.data, settings, workspaces: { ...s.data.workspaces, active: "manage" } });`);
    await waitFor("!!document.querySelector('[data-manage-area]')", "the manage area did not come back");
    writeStandInScript(standInScript, standInRecord);
  });

  test("the assistant's tools in the window: a task it makes goes with one undo, it reads a page, and calls the reference MCP server", async () => {
    const doc = await value("window.__qnTest.store.getState().data");
    const firstChat = doc.assistant.openId;
    const pageText = "Сдача в пятницу, хронометраж тридцать секунд.";
    const stamp = new Date().toISOString();
    await pageValue(session, `const s = window.__qnTest.store.getState();
      s.persist({ ...s.data,
        projects: [...s.data.projects, { id: "e2e-dir", name: "Клиенты", parentId: null }, { id: "e2e-roll", name: "Ролик для Альфы", parentId: "e2e-dir" }],
        pages: [...s.data.pages, { id: "e2e-brief", title: "Бриф Альфы", content: ${JSON.stringify(JSON.stringify([{ id: "b1", type: "paragraph", props: {}, content: [{ type: "text", text: pageText, styles: {} }], children: [] }]))},
          parentId: null, ownerKind: null, ownerId: null, createdAt: ${JSON.stringify(stamp)}, updatedAt: ${JSON.stringify(stamp)} }] });`);
    const call = (name, args) => ({ tool_calls: [{ id: `call-${name}`, name, arguments: JSON.stringify(args) }] });
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
    // Each turn: the tool call, the answer, then the one follow-up the chat asks for at that point (title, digest, facts).
    writeStandInScript(standInScript, standInRecord, {
      replies: [
        call("create_task", { title: "Смонтировать тизер", project: "ролик", date: today }), { text: "Завела задачу «Смонтировать тизер»." }, { text: "«Тизер для Альфы»" },
        call("read_note", { note: "бриф" }), { text: "По брифу: сдача в пятницу, тридцать секунд." }, { text: "Обсуждали тизер и бриф." },
        call("blender_echo", { message: "привет" }), { text: "Сервер ответил: Echo: привет" }, { text: "- делает тизеры для Альфы" },
        { text: "ок" },
      ],
    });
    assert.equal((await invokeValue(session, "llama_stop")).running, false);
    const port = await freePort();
    assert.equal((await invokeValue(session, "llama_start", { exe: null, modelId: "qwen35-9b", file: "Qwen3.5-9B-Q4_K_M.gguf", port })).running, true);
    const chatBodies = () => standInEvents(standInRecord, "request").filter((r) => r.path === "/v1/chat/completions").map((r) => r.body);
    const sentBefore = chatBodies().length;

    const mine = await freshLocalChat(firstChat);
    const chatNow = () => value(`window.__qnTest.store.getState().data.assistant.chats.find((c) => c.id === ${JSON.stringify(mine)})`);
    const notes = async () => ((await chatNow())?.msgs ?? []).filter((m) => m.role === "note").map((m) => m.text);
    const answered = (text) => waitFor(`[...document.querySelectorAll('[data-msg-role="assistant"]')].some((m) => m.textContent.includes(${JSON.stringify(text)}))`, `«${text}» did not land in the chat`, 30000);
    const settled = (what, expr) => waitFor(`(() => { const c = window.__qnTest.store.getState().data.assistant.chats.find((c) => c.id === ${JSON.stringify(mine)}); return ${expr}; })()`, what, 30000);

    await ask("Заведи задачу смонтировать тизер в ролике");
    await answered("Завела задачу «Смонтировать тизер».");
    const task = await until(async () => (await value("window.__qnTest.store.getState().data.tasks")).find((x) => x.title === "Смонтировать тизер"),
      `no task was made; the chat's notes: ${JSON.stringify(await notes())}`, 10000);
    assert.equal(task.projectId, "e2e-roll");
    const row = `[data-manage-area] [data-task-id=${JSON.stringify(task.id)}]`;
    await waitFor(`!!document.querySelector(${JSON.stringify(row)})`, "the task did not show in the manage area's day");
    await waitFor(`!!document.querySelector('[data-ref-kind="task"]')`, "the task's card did not show under the note");
    assert.match(await value(`document.querySelector('[data-ref-kind="task"]').textContent`), /Смонтировать тизер/);
    await settled("the title follow-up did not end", "c?.title === 'Тизер для Альфы'");
    // One undo, from the keyboard, with the focus out of the composer.
    await realClick("[data-chat-title]");
    await waitFor("!document.activeElement?.matches('input, textarea, [contenteditable]')", "the focus stayed in a text field");
    key("ctrl+z");
    await waitFor(`!window.__qnTest.store.getState().data.tasks.some((x) => x.id === ${JSON.stringify(task.id)})`, "one undo did not take the task back");
    await waitFor(`!document.querySelector(${JSON.stringify(row)})`, "the task stayed in the manage area's day");

    await ask("Что в брифе Альфы?");
    await answered("По брифу: сдача в пятницу, тридцать секунд.");
    await settled("the digest follow-up did not end", "!!c?.digest?.text");
    const readBody = chatBodies().slice(sentBefore).find((b) => b.includes("call-read_note") && b.includes('"role":"tool"'));
    assert.ok(readBody?.includes(pageText), "the page's text did not go back to the model as the tool's result");

    const reference = await startReferenceMcp();
    try {
      await pageValue(session, `const s = window.__qnTest.store.getState();
        s.persist({ ...s.data, assistant: { ...s.data.assistant, mcp: { url: ${JSON.stringify(reference.url)}, on: true } } });`);
      await ask("Проверь связь с сервером");
      await answered("Сервер ответил: Echo: привет");
      const echoBody = chatBodies().slice(sentBefore).find((b) => b.includes("call-blender_echo") && b.includes('"role":"tool"'));
      assert.ok(echoBody?.includes("Echo: привет"), "the server's answer did not go back to the model");
      const offered = chatBodies().slice(sentBefore).find((b) => b.includes("Проверь связь с сервером"));
      assert.ok(JSON.parse(offered).tools.some((x) => x.function.name === "blender_echo"), "the server's tools were not offered");
      assert.ok((await notes()).includes("Обращаюсь к Blender…"), JSON.stringify(await notes()));
      await screenshot(process.env.QN_SHOTS, "assistant-tool-cards");
    } finally {
      reference.stop();
    }
    await waitFor("window.__qnTest.store.getState().data.assistant.memory.some((f) => f.text.includes('тизеры'))", "the facts follow-up did not end", 30000);

    // The earlier chat comes back as it was for the cases after this one.
    await pageValue(session, `const s = window.__qnTest.store.getState(); const section = s.data.assistant;
      s.persist({ ...s.data, assistant: { ...section, mcp: { ...section.mcp, on: false }, openId: ${JSON.stringify(firstChat)},
        chats: section.chats.filter((c) => c.id !== ${JSON.stringify(mine)}) } });`);
    writeStandInScript(standInScript, standInRecord);
  });

  test("a picture the assistant proposes: the card runs the installed engine with its steps, keeps the picture, and a second run is cancelled from the card", async () => {
    const doc = await value("window.__qnTest.store.getState().data");
    const firstChat = doc.assistant.openId;
    assert.equal((await invokeValue(session, "models_status")).find((m) => m.id === "z-image-turbo").state, "ready");
    const call = (args) => ({ tool_calls: [{ id: "call-gen", name: "generate_image", arguments: JSON.stringify(args) }] });
    writeStandInScript(standInScript, standInRecord, {
      replies: [
        call({ prompt: "маяк в сумерках", model: "z-image-turbo", shape: "1:1" }), { text: "Жду нажатия." }, { text: "«Маяк»" }, { text: "ок" },
      ],
    });
    const port = await freePort();
    assert.equal((await invokeValue(session, "llama_start", { exe: null, modelId: "qwen35-9b", file: "Qwen3.5-9B-Q4_K_M.gguf", port })).running, true);
    writeSdScript(sdScript, sdRecord, { step_ms: 150 });
    const starts = standInEvents(sdRecord, "start").length;

    const mine = await freshLocalChat(firstChat);
    try {
      const card = (state) => `[data-gen-card][data-state=${JSON.stringify(state)}]`;

      await ask("Нарисуй маяк в сумерках");
      await waitFor(`!!document.querySelector(${JSON.stringify(`${card("proposed")} [data-gen-run]`)})`, "the card did not propose the run", 30000);
      await waitFor("document.querySelector('[data-assistant-panel]')?.dataset.state !== 'busy'", "the turn did not end", 30000);
      // What the card's progress line said, as the page drew it: the engine's steps go by quickly.
      await pageValue(session, `window.__genSteps = [];
        window.__genStepsWatch = new MutationObserver(() => {
          const text = document.querySelector('[data-gen-card] [data-gen-progress]')?.textContent ?? "";
          if (text && text !== window.__genSteps.at(-1)) window.__genSteps.push(text);
        });
        window.__genStepsWatch.observe(document.querySelector('[data-assistant-panel]'), { subtree: true, childList: true, characterData: true });`);
      await realClick(`${card("proposed")} [data-gen-run]`);
      await waitFor(`!!document.querySelector(${JSON.stringify(card("done"))}) && !!document.querySelector('[data-gen-result]')`, "the picture did not land in the chat", 60000);
      const steps = await pageValue(session, "window.__genStepsWatch.disconnect(); return window.__genSteps;");
      assert.ok(steps.some((text) => /Шаг \d+ из 8/.test(text)), `the card showed no steps of the engine: ${JSON.stringify(steps)}`);
      const kept = await value("document.querySelector('[data-gen-result]').dataset.genResult");
      const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_streams", "-of", "json", kept]).toString()).streams[0];
      assert.deepEqual([probe.codec_name, probe.width, probe.height], ["png", 1024, 1024]);
      assert.equal(standInEvents(sdRecord, "start").length, starts + 1);
      // The title follow-up takes the next reply of the stand-in: the second request waits for it, so the replies keep their order.
      await waitFor(`window.__qnTest.store.getState().data.assistant.chats.find((c) => c.id === ${JSON.stringify(mine)})?.title === "Маяк"`, "the title follow-up did not end", 30000);

      // The picture run stopped the answer engine to free its memory. Left to itself, the panel would start
      // it again on the default port, which a program under another test may hold; so it starts here on a
      // free one, with the replies of the second request (a new stand-in counts its replies from the first).
      writeStandInScript(standInScript, standInRecord, {
        replies: [call({ prompt: "маяк ночью" }), { text: "Жду нажатия." }, { text: "ок" }],
      });
      const again = await invokeValue(session, "llama_start", { exe: null, modelId: "qwen35-9b", file: "Qwen3.5-9B-Q4_K_M.gguf", port: await freePort() });
      assert.equal(again.running, true);
      // The second engine takes its time over every step until the card cancels it.
      writeSdScript(sdScript, sdRecord, { step_ms: 5000 });
      await ask("Ещё один, ночью");
      await waitFor(`!!document.querySelector(${JSON.stringify(`${card("proposed")} [data-gen-run]`)})`, "the second card did not propose the run", 60000).catch(async (e) => {
        const seen = await value(`[...document.querySelectorAll('[data-gen-card]')].map((c) => c.dataset.state + ': ' + c.textContent.slice(0, 160))`);
        const msgs = await value(`(window.__qnTest.store.getState().data.assistant.chats.find((c) => c.id === ${JSON.stringify(mine)})?.msgs ?? []).map((m) => m.role + ': ' + String(m.text ?? '').slice(0, 100))`);
        const asked = standInEvents(standInRecord, "request").filter((r) => r.path.includes("chat")).map((r) => {
          try {
            const m = JSON.parse(r.body).messages ?? [];
            const lastUser = [...m].reverse().find((x) => x.role === "user");
            const said = (x) => String(typeof x?.content === "string" ? x.content : JSON.stringify(x?.content ?? ""));
            return `${r.pid} ${said(m[0]).slice(0, 30)} … [${m.map((x) => x.role).join(",")}] last user: ${said(lastUser).slice(0, 40)}`;
          } catch {
            return r.path;
          }
        });
        const chats = await value(`window.__qnTest.store.getState().data.assistant.chats.map((c) => c.id + ' ' + c.title + ': ' + c.msgs.slice(-3).map((m) => m.role + '=' + String(m.text ?? '').slice(0, 30)).join(' | '))`);
        const started = standInEvents(standInRecord, "start").map((x) => `${x.pid} ${x.argv.join(" ").slice(-60)}`);
        const engine = JSON.stringify(await invokeValue(session, "llama_status").catch((err) => String(err)));
        const server = await value("String(window.__qnTest.store.getState().data.settings?.llmServer ?? '')");
        throw new Error(`${e.message}; cards ${JSON.stringify(seen)}; messages ${JSON.stringify(msgs)}; the model was asked ${JSON.stringify(asked)}; chats ${JSON.stringify(chats)}; stand-ins started ${JSON.stringify(started)}; engine ${engine}; server setting ${server}`);
      });
      await waitFor("document.querySelector('[data-assistant-panel]')?.dataset.state !== 'busy'", "the second turn did not end", 30000);
      assert.match(await value(`document.querySelector(${JSON.stringify(card("proposed"))}).textContent`), /маяк ночью/);
      await realClick(`${card("proposed")} [data-gen-run]`);
      const second = await until(() => standInEvents(sdRecord, "start")[starts + 1], "the second engine did not start", 30000);
      await realClick(`${card("running")} [data-gen-cancel]`);
      await waitFor(`!!document.querySelector(${JSON.stringify(card("cancelled"))})`, "the card did not end cancelled", 10000);
      await until(() => processEnded(second.pid), "the engine outlived the cancel", 5000);
      await waitFor("document.querySelector('[data-assistant-panel]')?.dataset.state !== 'busy'", "the panel stayed busy", 10000);
      assert.equal(await value("document.querySelectorAll('[data-gen-result]').length"), 1, "a picture came of the cancelled run");
      // The panel's turns, tools and cards so far needed nothing on the default port: no server came up there.
      const onDefault = standInEvents(standInRecord, "start").filter((e) => e.argv.join(" ").includes("--port 8080"));
      assert.deepEqual(onDefault.map((e) => e.argv.join(" ")), [], "a server was started on port 8080");
    } finally {
      // The case's chat goes, whatever became of it, so the restart case after it finds the first chat open.
      await pageValue(session, `const s = window.__qnTest.store.getState(); const section = s.data.assistant;
        s.persist({ ...s.data, assistant: { ...section, openId: ${JSON.stringify(firstChat)}, chats: section.chats.filter((c) => c.id !== ${JSON.stringify(mine)}) } });`);
      writeSdScript(sdScript, sdRecord);
      writeStandInScript(standInScript, standInRecord);
    }
  });

  test("a model node of the installed engine runs from Mod+Enter on the board, and its picture lands in the node and the project's media", async () => {
    assert.equal((await invokeValue(session, "models_status")).find((m) => m.id === "z-image-turbo").state, "ready");
    writeSdScript(sdScript, sdRecord, { step_ms: 400 });
    const starts = standInEvents(sdRecord, "start").length;
    const board = { v: 2, items: [
      { id: "P", type: "gen", kind: "prompt", x: 80, y: 80, k: 1, w: 230, h: 132, text: "маяк в тумане", provider: "", opts: null, inputs: [] },
      { id: "M", type: "gen", kind: "model", x: 420, y: 80, k: 1, w: 230, h: 132, text: "", provider: "z-image-turbo", opts: null, inputs: ["P"] },
    ] };
    // The board's project, task and tab go again at the end, so the cases after this one find the areas as they were.
    await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
      window.__qnRunBefore = d.workspaces;
      st.persist({ ...d, projects: [...d.projects, { id: "pr", name: "Маяки", color: "#7A8FD4" }],
        tasks: [...d.tasks, { id: "tr", title: "Ноды", projectId: "pr", tabs: [{ id: "cvr", name: "Холст 1", type: "canvas", content: arguments[0] }] }],
        workspaces: { ...d.workspaces, active: "canvas", docs: { tabs: [{ id: "wr", kind: "task", objectId: "tr", pageTabId: "cvr" }], activeTabId: "wr" } } });`, JSON.stringify(board));
    try {
      const hook = (body) => pageValue(session, `const c = window.__qnTest.canvas; ${body}`);
      await until(async () => (await hook("return !!(c && c.doc && c.doc() && c.doc().items.length === 2);")), "the board did not open", 30000);
      const win = await focusProgram({ programPid: program.pid() });
      // A click on the model node's card selects it and gives the board the keys; a click that came before the board took presses is made again.
      const selected = async () => JSON.stringify(await hook("return c.selection();")) === '["M"]';
      for (let attempt = 0; attempt < 3 && !(await selected()); attempt++) {
        await until(() => boxOf(session, "[data-item='M'] .cv-card__head"), "no card of the model node", 15000);
        await clickAt(win, await boxOf(session, "[data-item='M'] .cv-card__head"));
        if (await soon(selected, 5000)) break;
      }
      await until(selected, "the model node is not selected");
      key("ctrl+Return");
      await until(() => hook("return c.runs.running().includes('M');"), "the node did not start", 15000);
      await until(() => value("!!document.querySelector(\"[data-item='M'] [data-gen-busy=running]\")"), "the card shows no run", 15000);
      await screenshot(process.env.QN_SHOTS, "canvas-node-running");
      const results = async () => (await hook("return c.doc().items.find((i) => i.id === 'M').results ?? [];"));
      await until(async () => (await results()).length === 1, "the picture did not land in the node", 60000);
      await until(async () => (await hook("return c.runs.running();")).length === 0, "the run did not end", 15000);
      const [r] = await results();
      assert.match(r.src, /^library:\/\//);
      assert.deepEqual([r.w, r.h], [1024, 1024]);
      const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_streams", "-of", "json", r.path]).toString()).streams[0];
      assert.deepEqual([probe.codec_name, probe.width, probe.height], ["png", 1024, 1024]);
      const media = (await value("window.__qnTest.store.getState().data.media")).find((m) => `library://${m.id}` === r.src);
      assert.equal(media?.projectId, "pr");
      const calls = await hook("return c.runs.lastCalls();");
      assert.deepEqual(calls.slice(-1).map((c) => [c.providerId, c.task, c.job, c.count]), [["z-image-turbo", "generate", "gen:M", 1]]);
      assert.equal(standInEvents(sdRecord, "start").length, starts + 1);
      await until(() => value(`!!document.querySelector("[data-item='M'] [data-gen-shown='${r.id}'] img")`), "the card does not show the picture", 15000);
      // The model was installed through the native command, not the settings: the page hears of it as it would from there.
      await value("(window.dispatchEvent(new CustomEvent('qn-models-changed')), true)");
      await until(() => value("document.querySelector(\"[data-item='M'] [data-gen-go]\")?.disabled === false"), "the card's run button is not ready again", 10000).catch(async (e) => {
        throw new Error(`${e.message}: ${await value("document.querySelector(\"[data-item='M'] [data-gen-go]\")?.title ?? 'no button'")}`);
      });
      // The result's menu on a right click of the card's picture; "put on the board" adds a picture of the result's size.
      await clickAt(win, await boxOf(session, `[data-item='M'] [data-gen-shown='${r.id}']`), 3);
      await until(() => value("!!document.querySelector('[data-gen-result-menu]')"), "the result menu did not open", 10000);
      assert.deepEqual(await value("[...document.querySelectorAll('[data-gen-result-act]')].map((b) => b.dataset.genResultAct)"), ["put", "copy", "reveal"]);
      await screenshot(process.env.QN_SHOTS, "canvas-node-result-menu");
      await clickAt(win, await boxOf(session, "[data-gen-result-act='put']"));
      const placed = () => hook(`return c.doc().items.filter((i) => i.type === 'img' && i.src === ${JSON.stringify(r.src)}).map((i) => [i.w, i.h, i.ai]);`);
      await until(async () => (await placed()).length === 1, "the result was not put on the board", 10000);
      assert.deepEqual(await placed(), [[1024, 1024, true]]);
      // A picture laid on the board is a source of the work now: its library item sits in the project's pictures folder.
      const folderOf = () => value(`(() => { const d = window.__qnTest.store.getState().data; const m = d.media.find((x) => "library://" + x.id === ${JSON.stringify(r.src)}); return d.mediaFolders.find((f) => f.id === m?.folderId)?.name ?? null; })()`);
      await until(async () => (await folderOf()) === "Картинки", "the put picture's library item is not among the project's pictures", 10000);
      // The inspector is open unless the user closed it.
      if (!(await boxOf(session, "[data-inspector]"))) key("bracketright");
      await until(() => value("document.querySelector(\"[data-gen-insp-history]\")?.dataset.genInspHistory === '1'"), "the inspector's history shows no result", 15000);
      await screenshot(process.env.QN_SHOTS, "canvas-node-result");
    } finally {
      await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
        st.persist({ ...d, tasks: d.tasks.filter((t) => t.id !== "tr"), workspaces: window.__qnRunBefore });`);
      writeSdScript(sdScript, sdRecord);
    }
  });

  test("a paid picture the assistant proposes shows its price, waits for a download slot, loads and is kept", async () => {
    const doc = await value("window.__qnTest.store.getState().data");
    const firstChat = doc.assistant.openId;
    storeAccountKey("e2e-paid-key-3f81");
    await invokeValue(session, "qn_test_legal_accept", { doc: "offer", version: "1.1" });
    const pngFile = path.join(scratch, "paid.png");
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=teal:s=1024x1024", "-frames:v", "1", "-y", pngFile]);
    const reply = Buffer.from(JSON.stringify({ result: { data: [{ b64_json: readFileSync(pngFile).toString("base64") }] }, credits_charged: 7, credits_left: 93 }));
    // Every picture reply is sent as its head and half its body, the rest when the test says.
    const held = [];
    double.state.routes.set("/v1/ai/price", (req, res) => {
      req.resume();
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ priced: true, tokens: 7, token_rate_kopecks: 100, price_kopecks: 700 }));
    });
    double.state.routes.set("/v1/ai/generate", (req, res) => {
      let body = "";
      req.on("data", (piece) => { body += piece; });
      req.on("end", () => {
        res.writeHead(200, { "Content-Type": "application/json", "Content-Length": reply.length });
        res.write(reply.subarray(0, reply.length >> 1));
        held.push({ key: JSON.parse(body).idempotency_key, finish: () => res.end(reply.subarray(reply.length >> 1)) });
      });
    });
    const call = (args) => ({ tool_calls: [{ id: "call-paid", name: "generate_image", arguments: JSON.stringify(args) }] });
    writeStandInScript(standInScript, standInRecord, {
      replies: [call({ prompt: "маяк на рассвете", model: "flux-pro", shape: "1:1", size: "1K" }), { text: "Жду нажатия." }, { text: "«Маяк»" }, { text: "ок" }, { text: "ок" }],
    });
    const port = await freePort();
    assert.equal((await invokeValue(session, "llama_start", { exe: null, modelId: "qwen35-9b", file: "Qwen3.5-9B-Q4_K_M.gguf", port })).running, true);

    // Four other pictures take every download slot, so the card's picture has to wait for one.
    const blockers = [1, 2, 3, 4].map((i) => `e2e-slot-${i}`);
    await pageValue(session, `window.__slots = [];
      window.__slotsOff = await window.__qnTest.listen("agg-progress", (e) => e.payload.phase === "load" && window.__slots.push(e.payload.key));
      for (const key of arguments[0]) window.__qnTest.invoke("agg_generate", { req: { idempotency_key: key, kind: "image", model: "flux-pro", params: { prompt: "слот" }, job: "slot:" + key, page: "e2e" } }).catch(() => undefined);
      return true;`, blockers);
    await waitFor("new Set(window.__slots).size === 4", "the other pictures did not take the download slots", 30000);

    const mine = await freshLocalChat(firstChat);
    const card = (state) => `[data-gen-card][data-state=${JSON.stringify(state)}]`;
    const line = () => value("document.querySelector('[data-gen-card] [data-gen-progress]')?.textContent ?? ''");
    await ask("Нарисуй маяк на рассвете");
    await waitFor(`document.querySelector(${JSON.stringify(`${card("proposed")} [data-gen-run]`)})?.dataset.genPrice === "7"`, "the card showed no price", 30000);
    assert.match(await value(`document.querySelector(${JSON.stringify(`${card("proposed")} [data-gen-run]`)}).textContent`), /7/);
    await waitFor("document.querySelector('[data-assistant-panel]')?.dataset.state !== 'busy'", "the turn did not end", 30000);
    await realClick(`${card("proposed")} [data-gen-run]`);
    // The first paid request asks for the public offer, as it would a user.
    if (await soon(() => value("!!document.querySelector('[data-legal-offer-accept]')"), 5000)) await realClick("[data-legal-offer-accept]");
    const paid = await until(() => held.find((h) => !blockers.includes(h.key)), "the card's picture did not reach the service", 30000).catch(async (e) => {
      const seen = await value("JSON.stringify([document.querySelector('[data-gen-card]')?.dataset.state, [...document.querySelectorAll('[data-msg-role]')].slice(-3).map((m) => m.textContent.slice(0, 200)), !!document.querySelector('[data-legal-offer]')])");
      throw new Error(`${e.message}: ${seen}`);
    });
    await until(async () => (await line()).includes("Готово, в очереди на загрузку"), "the card did not show the queue", 20000);
    held.find((h) => h.key === blockers[0]).finish();
    await until(async () => /Готово, загружаю в программу: \d+ % \(/.test(await line()), "the card did not show the download", 20000);
    paid.finish();
    await waitFor(`!!document.querySelector(${JSON.stringify(card("done"))}) && !!document.querySelector('[data-gen-result]')`, "the paid picture did not land in the chat", 30000);
    const kept = await value("document.querySelector('[data-gen-card][data-state=\"done\"] [data-gen-result]')?.dataset.genResult ?? [...document.querySelectorAll('[data-gen-result]')].at(-1).dataset.genResult");
    const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_streams", "-of", "json", kept]).toString()).streams[0];
    assert.deepEqual([probe.codec_name, probe.width, probe.height], ["png", 1024, 1024]);
    // Kept, so acknowledged: the native side waits for it no more.
    await until(async () => !(await invokeValue(session, "job_pending")).some((j) => j.key === paid.key), "the kept picture is still waited for", 10000);

    for (const h of held.filter((x) => blockers.includes(x.key) && x.key !== blockers[0])) h.finish();
    for (const key of blockers) {
      await until(async () => (await invokeIn(session, "job_claim", { key })).ok !== false, `the slot picture ${key} did not end`, 20000);
      await invokeValue(session, "job_ack", { key });
    }
    await pageValue(session, `window.__slotsOff(); const s = window.__qnTest.store.getState(); const section = s.data.assistant;
      s.persist({ ...s.data, assistant: { ...section, openId: ${JSON.stringify(firstChat)}, chats: section.chats.filter((c) => c.id !== ${JSON.stringify(mine)}) } });`);
    double.state.routes.delete("/v1/ai/generate");
    double.state.routes.delete("/v1/ai/price");
    forgetAccountKey();
    writeStandInScript(standInScript, standInRecord);
  });

  test("a video node started from its card gets its job after one server error, follows it to the end and files the video", async () => {
    storeAccountKey("e2e-paid-key-3f81");
    await invokeValue(session, "qn_test_legal_accept", { doc: "offer", version: "1.1" });
    const mp4 = path.join(scratch, "job.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=s=320x240:d=2:r=10", "-pix_fmt", "yuv420p", "-y", mp4]);
    const clip = readFileSync(mp4);
    const starts = [];
    let polls = 0;
    const routes = double.state.routes;
    routes.set("/v1/ai/video", (req, res) => {
      let body = "";
      req.on("data", (piece) => { body += piece; });
      req.on("end", () => {
        starts.push(JSON.parse(body));
        if (starts.length === 1) return void res.writeHead(503).end("busy");
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ job_id: "vj1", status: "queued", reserved_tokens: 30 }));
      });
    });
    routes.set("/v1/ai/video/vj1", (req, res) => {
      req.resume();
      polls += 1;
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(polls < 2 ? { status: "running", reserved_tokens: 30 } : { status: "completed", reserved_tokens: 30, charged_tokens: 25 }));
    });
    routes.set("/v1/ai/video/vj1/content", (req, res) => {
      req.resume();
      res.writeHead(200, { "Content-Type": "video/mp4", "Content-Length": clip.length });
      res.end(clip);
    });
    const board = { v: 2, items: [
      { id: "P", type: "gen", kind: "prompt", x: 80, y: 80, k: 1, w: 230, h: 132, text: "волны у маяка", provider: "", opts: null, inputs: [] },
      { id: "V", type: "gen", kind: "model", x: 420, y: 80, k: 1, w: 230, h: 160, text: "", provider: "cloud-seedance", opts: { duration: 2, resolution: "480p", aspect: "4:3" }, inputs: ["P"] },
    ] };
    await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
      window.__qnRunBefore = d.workspaces;
      st.persist({ ...d, projects: [...d.projects, { id: "pv", name: "Ролики", color: "#7A8FD4" }],
        tasks: [...d.tasks, { id: "tv", title: "Видео", projectId: "pv", tabs: [{ id: "cvv", name: "Холст 1", type: "canvas", content: arguments[0] }] }],
        workspaces: { ...d.workspaces, active: "canvas", docs: { tabs: [{ id: "wv", kind: "task", objectId: "tv", pageTabId: "cvv" }], activeTabId: "wv" } } });`, JSON.stringify(board));
    try {
      const hook = (body) => pageValue(session, `const c = window.__qnTest.canvas; ${body}`);
      const node = () => hook("return c.doc().items.find((i) => i.id === 'V');");
      await until(async () => (await hook("return !!(c && c.doc && c.doc() && c.doc().items.length === 2);")), "the board did not open", 30000);
      await until(() => value("document.querySelector(\"[data-item='V'] [data-gen-go]\")?.disabled === false"), "the video node's run button is not ready", 15000);
      await realClick("[data-item='V'] [data-gen-go]");
      if (await soon(() => value("!!document.querySelector('[data-legal-offer-accept]')"), 3000)) await realClick("[data-legal-offer-accept]");
      await until(async () => (await node()).job?.id === "vj1", "the video job did not start", 30000);
      assert.equal(starts.length, 2);
      assert.equal(starts[0].idempotency_key, starts[1].idempotency_key, "the second try of one start sent another key");
      assert.equal(starts[1].model, "seedance-mini");
      assert.deepEqual([starts[1].params.prompt, starts[1].params.duration, starts[1].params.generate_audio], ["волны у маяка", 2, true]);
      assert.equal((await node()).attemptKey, null);
      await until(async () => ((await node()).results ?? []).length === 1, "the finished video did not land in the node", 30000);
      const job = (await node()).job;
      assert.deepEqual([job.status, job.charged], ["completed", 25]);
      // The job's card says it is done and what came back of the reserve.
      await until(() => value("document.querySelector(\"[data-item='V'] [data-gen-job-charged]\")?.textContent === 'Списано 25 QNT · вернулось 5 QNT'"), "the job card does not tell the charge", 15000).catch(async (e) => {
        throw new Error(`${e.message}: ${await value("document.querySelector(\"[data-item='V'] [data-gen-job]\")?.textContent ?? 'no job card'")}`);
      });
      assert.equal(await value("document.querySelector(\"[data-item='V'] [data-gen-job-word]\").textContent"), "Готово");
      const [r] = (await node()).results;
      assert.equal(r.kind, "video");
      assert.match(r.src, /^library:\/\//);
      const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_format", "-of", "json", r.path]).toString()).format;
      assert.ok(Math.abs(Number(probe.duration) - 2) < 0.3, `the kept video lasts ${probe.duration} s`);
      // This suite's encoder is a stand-in, so the program may not read the size: then the Part's 480 × 270 stands in.
      const read = r.w > 0 && r.h > 0;
      if (read) assert.deepEqual([r.w, r.h, Math.round(r.dur)], [320, 240, 2]);
      else assert.deepEqual([r.w, r.h, r.dur], [0, 0, 0]);
      // The card's line of the video opens its menu on a right click.
      await until(() => value(`!!document.querySelector("[data-item='V'] [data-gen-shown='${r.id}']")`), "the card does not show the video", 15000);
      const win = await focusProgram({ programPid: program.pid() });
      await clickAt(win, await boxOf(session, `[data-item='V'] [data-gen-shown='${r.id}']`), 3);
      await until(() => value("!!document.querySelector('[data-gen-result-menu]')"), "the video's menu did not open", 10000);
      assert.deepEqual(await value("[...document.querySelectorAll('[data-gen-result-act]')].map((b) => b.dataset.genResultAct)"), ["put", "toEdit", "saveOut", "reveal"]);
      await screenshot(process.env.QN_SHOTS, "canvas-node-video-menu");
      await realClick("[data-gen-result-act='put']");
      const placed = () => hook(`return c.doc().items.filter((i) => i.type === 'localvideo' && i.src === ${JSON.stringify(r.src)}).map((i) => [i.w, i.h]);`);
      await until(async () => (await placed()).length === 1, "the video was not put on the board", 10000).catch(async (e) => {
        await screenshot(process.env.QN_SHOTS, "canvas-video-put-failed");
        throw new Error(`${e.message}: ${JSON.stringify(await hook("return [c.selection(), c.doc().items.map((i) => i.type)];"))}`);
      });
      assert.deepEqual(await placed(), [read ? [320, 240] : [480, 270]]);
    } finally {
      await pageValue(session, `const st = window.__qnTest.store.getState(); const d = st.data;
        st.persist({ ...d, tasks: d.tasks.filter((t) => t.id !== "tv"), workspaces: window.__qnRunBefore });`);
      for (const route of ["/v1/ai/video", "/v1/ai/video/vj1", "/v1/ai/video/vj1/content"]) routes.delete(route);
      forgetAccountKey();
    }
  });

  test("a server still running when the program quits ends with it", async () => {
    await weightsFile();
    const port = await freePort();
    const before = standInEvents(standInRecord, "start").length;
    assert.equal((await invokeValue(session, "llama_start", { exe: null, ...model, port })).ours, true);
    const start = standInEvents(standInRecord, "start")[before];
    const terms = standInEvents(standInRecord, "term").length;
    const pid = program.pid();
    await invokeValue(session, "quit_app").catch(() => null);
    await until(() => processEnded(pid), "the program did not end", 30000);
    // Asked to end by the program's shut-down, not only killed with it.
    assert.equal(standInEvents(standInRecord, "term").length, terms + 1);
    assert.ok(processEnded(start.pid), "the stand-in outlived the program");
    await program.stop();
    program = null;
  });

  test("the chat is in the stored document and back in the panel after a restart", async () => {
    const stored = readStoredDoc(storage.root);
    assert.deepEqual(talk(storedChat(stored)).slice(0, 3), [["user", "Расскажи по кускам"], ["assistant", answer], ["user", "А теперь длинно"]]);
    assert.equal(storedChat(stored).msgs.at(-1).stopped, true);
    assert.equal(storedChat(stored).title, "Куски по порядку");
    program = await startProgram({ env: programEnv });
    session = program.session;
    await waitForBridge(session);
    // The update offer of the new start may come over the window at any moment: it is put off, and the click made again.
    for (let attempt = 0; attempt < 3; attempt += 1) {
      await updateAway();
      await realClick("[data-assistant-open]");
      if (await soon(() => value("!!document.querySelector('[data-assistant-panel]')"), 3000)) break;
    }
    await waitFor(`[...document.querySelectorAll('[data-msg-role="assistant"]')].some((m) => m.textContent.includes(${JSON.stringify(answer)}))`, "the chat did not come back");
    assert.equal(await value("document.querySelectorAll('[data-msg-role=\"user\"]').length"), 2);
    assert.equal(await value("document.querySelector('[data-chat-title]')?.textContent"), "Куски по порядку");
  });

  test("an automation start whose test catalogue cannot be read ends with the reason", () => {
    const missing = path.join(scratch, "no-such-catalogue.json");
    const ran = spawnSync(programPath(), ["--automation"], {
      env: { ...process.env, HOME: scratch, XDG_CONFIG_HOME: path.join(scratch, "lone-config"), QN_TEST_CATALOG: missing },
      encoding: "utf8",
      timeout: 30000,
    });
    assert.equal(ran.status, 1, ran.stderr);
    assert.ok(ran.stderr.includes(`QN_TEST_CATALOG: ${missing}: No such file or directory (os error 2)`), ran.stderr);
  });
});
