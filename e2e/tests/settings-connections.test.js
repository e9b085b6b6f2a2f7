// The connection pages, the encoder section and the update card in the real
// window, on one start of a copy of the program: the automatic check finds an
// update only the program's own manifest names; the Google page saves the
// client (the secret in the keyring), signs in against the calendar double,
// syncs and then shows the lost authorization; the encoder section finds
// Debian's ffmpeg, tests the hardware encoders, takes a file from the GTK
// dialog and downloads the double's build with a notification; the Blender
// page finds Debian's Blender, keeps a chosen one, connects to the add-on
// served by a background Blender and reveals the add-on file; the assistant
// page's "Найти" stops at the first standard address a chat server answers
// on, and its own engine is a llama-server taken from the GTK dialog; the footer's check finds nothing newer; last, a signed package installs and restarts.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invokeValue, pageValue, painted, processEnded, programPath, readStoredDoc, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { startGoogleDouble } from "../lib/google_double.js";
import { startUpdateDouble } from "../lib/update_double.js";
import { pickInDialog, until } from "../lib/x11.js";
import { slowly, standInArchive } from "../lib/encoder.js";
import { standInPath } from "../lib/llama.js";

const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;
const EVENTS = "/calendar/v3/calendars/primary/events";
// Screenshots go to QN_E2E_SHOTS when it is set, in the theme QN_E2E_THEME names (a
// theme switched mid-test would draw the pages anew and lose their state).
const SHOTS = process.env.QN_E2E_SHOTS ?? "";
const THEME = process.env.QN_E2E_THEME === "light" ? "light" : "dark";

const dayFromNow = (days) => {
  const d = new Date(Date.now() + days * 86400000);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};
const event = (id, summary, date) => ({ id, summary, status: "confirmed", updated: "2026-01-01T00:00:00.000Z", start: { date }, end: { date } });

describe("settings connections, the encoder tool and the update card", { timeout: 600000, skip }, () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-connections-"));
  const notifyDir = path.join(scratch, "notify");
  const marker = path.join(scratch, "marker");
  let google;
  let double;
  let notifier;
  let program;
  let session;
  let home;
  let blender;
  let bridgePort;
  const opened = path.join(scratch, "opened.txt");

  const value = (expr) => session.executeScript(`return ${expr};`);
  const page = (body, ...args) => pageValue(session, body, ...args);
  const click = (sel) => page(`const el = document.querySelector(arguments[0]); if (!el) throw new Error("no " + arguments[0]); el.click();`, sel);
  const text = (sel) => value(`document.querySelector(${JSON.stringify(sel)})?.textContent ?? null`);
  const waitFor = (expr, what, ms = 20000) => until(() => value(expr), what, ms);
  const waitText = (sel, want, what, ms = 20000) =>
    until(async () => {
      const seen = await text(sel);
      if (seen === want) return true;
      throw new Error(`${sel} reads ${JSON.stringify(seen)}`);
    }, `${what}: not ${JSON.stringify(want)}`, ms);
  const fill = (sel, v) =>
    page(`const input = document.querySelector(arguments[0]);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[1]);
      input.dispatchEvent(new Event("input", { bubbles: true }));`, sel, v);
  const shot = async (name) => {
    if (!SHOTS) return;
    // A frame for what just changed.
    await painted(session);
    mkdirSync(SHOTS, { recursive: true });
    writeFileSync(path.join(SHOTS, `${name}-${THEME}.png`), Buffer.from(await session.takeScreenshot(), "base64"));
  };
  const openSettings = async (item) => {
    if (!(await value("!!document.querySelector('[data-settings-modal]')"))) {
      await click("[data-settings-button]");
      await waitFor("!!document.querySelector('[data-settings-modal]')", "the settings window did not open");
    }
    await page(`const group = [...document.querySelectorAll("[data-set-group]")].find((g) => g.dataset.setGroup === arguments[0]);
      if (group && group.getAttribute("aria-expanded") !== "true") group.click();`, item === "edit" ? "tools" : item === "assistant" ? "ai" : "connect");
    await waitFor(`!!document.querySelector('[data-set-item=${item}]')`, `no menu item ${item}`);
    await click(`[data-set-item=${item}]`);
    await waitFor(`document.querySelector('[data-set-page]')?.dataset.setPage === ${JSON.stringify(item)}`, `the page ${item} did not show`);
  };
  const footerCheck = async () => {
    await click("[data-set-more]");
    await page(`[...document.querySelectorAll(".qs-foot__menu [role=menuitem]")].find((b) => b.textContent.trim() === "Проверить обновления").click();`);
  };

  before(async () => {
    mkdirSync(notifyDir, { recursive: true });
    notifier = spawn(path.join(path.dirname(programPath()), "qn_fake_notify"), [notifyDir], { stdio: ["ignore", "inherit", "inherit"] });
    await until(() => existsSync(path.join(notifyDir, "ready")), "the notification server did not start", 15000);
    google = await startGoogleDouble();
    double = await startUpdateDouble();
    // No self-updater manifest for this system; the program's own one names 99.0.1 with six items.
    double.state.offerStatus = 404;
    double.state.updateVersion = "99.0.1";
    double.state.updateNotes = "- Новый **монтаж**\n- Быстрее старт\n- Календарь\n- Плагин Figma\n- Правки экспорта\n- Мелочи";
    const archive = standInArchive(scratch);
    double.state.routes.set("/v1/ffmpeg", (req, res) => {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ version: "2026-10-01", url: `${double.base}/assets/ffmpeg.zip`, sha256: createHash("sha256").update(archive).digest("hex"), size: archive.length }));
    });
    double.state.routes.set("/assets/ffmpeg.zip", slowly(archive));
    // One file for both doubles' certificates.
    const ca = path.join(scratch, "ca.pem");
    writeFileSync(ca, Buffer.concat([readFileSync(google.caFile), Buffer.from("\n"), readFileSync(double.caFile)]));

    const copy = path.join(scratch, "program", "QN Veduzade");
    mkdirSync(path.dirname(copy), { recursive: true });
    copyFileSync(programPath(), copy);
    chmodSync(copy, 0o755);
    // The add-on file lies beside the program, as the build puts it.
    cpSync(path.join(path.dirname(programPath()), "blender-addon"), path.join(scratch, "program", "blender-addon"), { recursive: true });
    // What the desktop's opener is asked to show is written down instead.
    const bin = path.join(scratch, "bin");
    mkdirSync(bin, { recursive: true });
    writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(path.join(bin, "xdg-open"), 0o755);
    // A background Blender serves the add-on on a free port.
    bridgePort = await new Promise((resolve) => {
      const probe = net.createServer().listen(0, "127.0.0.1", () => {
        const { port } = probe.address();
        probe.close(() => resolve(port));
      });
    });
    blender = spawn("blender", ["-b", "--factory-startup", "--python", path.join(scratch, "program", "blender-addon", "qn_bridge.py"), "--", "--serve", String(bridgePort), "--trust", "full"], { stdio: ["ignore", "ignore", "inherit"] });
    double.offer(readFileSync(path.join(path.dirname(programPath()), "qn_args_marker")));
    home = storageWith(path.join(scratch, "home"), {
      schemaVersion: 19,
      tasks: [],
      notes: [],
      settings: { wizardDone: true, seenVersion: "0.9.296", theme: THEME, ui: { lang: "ru" } },
      workspaces: { active: "manage", docs: { tabs: [], activeTabId: null, recent: [] } },
    });
    program = await startProgram({
      program: copy,
      env: {
        ...home.env,
        QN_SERVICE_HOST: double.host,
        QN_SERVICE_CA: ca,
        QN_UPDATER_PUBKEY: double.publicKey,
        QN_MARKER_FILE: marker,
        QN_GCAL_OAUTH_BASE: google.base,
        QN_GCAL_API_BASE: google.base,
        PATH: `${path.join(scratch, "bin")}:${process.env.PATH}`,
      },
    });
    session = program.session;
    await waitForBridge(session);
    await waitFor("!!document.querySelector('[data-settings-button]') && !!window.__qnTest.store.getState().data", "the work frame did not show", 30000);
  });
  after(async () => {
    await program?.stop();
    await google?.stop();
    await double?.stop();
    notifier?.kill();
    blender?.kill();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the Google page saves the client, signs in, syncs, and then asks to sign in again", async () => {
    await google.program("POST", "/device/code", [{ status: 200, json: {
      device_code: "dev-1", user_code: "WXYZ-1234", verification_url: "https://www.google.com/device", interval: 1 } }]);
    await google.program("POST", "/token", [
      { status: 428, json: { error: "authorization_pending" } },
      { status: 200, json: { access_token: "at-1", refresh_token: "rt-1", expires_in: 0 } },
    ]);
    await google.program("GET", EVENTS, [{ status: 200, json: { items: [event("ev-a", "Созвон с клиентом", dayFromNow(1)), event("ev-b", "Планёрка", dayFromNow(2))] } }]);

    // The keyring is the session's, shared with earlier files of the run (the calendar's sign-in leaves a token there).
    await invokeValue(session, "gcal_disconnect");
    await invokeValue(session, "gcal_clear_client_secret");
    await openSettings("figma");
    await waitFor("!!document.querySelector('[data-figma-dir], [data-figma-absent]')", "the Figma page did not say where the plug-in is");
    await shot("figma");
    await openSettings("gcal");
    assert.equal(await value("document.querySelector('[data-gcal-connect]').disabled"), true);
    await shot("gcal-empty");
    await fill("[data-gcal-id]", "  cid.apps  ");
    await fill("[data-gcal-secret]", "very-secret-value");
    await click("[data-gcal-save]");
    await waitText("[data-gcal-save-line]", "Данные приложения сохранены ✓", "the client was not saved");
    await waitFor("document.querySelector('[data-gcal-secret]').placeholder === 'Client Secret сохранён'", "the stored secret is not shown");
    assert.equal(await value("document.querySelector('[data-gcal-secret]').value"), "");
    assert.equal(await invokeValue(session, "gcal_has_client_secret"), true);
    await until(() => readStoredDoc(home.root).settings.gcalClientId === "cid.apps", "the id did not reach kestrix.json", 15000);
    assert.equal(readFileSync(path.join(home.root, "kestrix.json"), "utf8").includes("very-secret-value"), false);

    await page(`document.querySelector("[data-gcal-mode=inbound] input").click();`);
    await until(() => readStoredDoc(home.root).settings.gcalSyncMode === "inbound", "the mode was not stored", 15000);
    await waitFor("!document.querySelector('[data-gcal-connect]').disabled", "the connect button stayed disabled");
    await click("[data-gcal-connect]");
    await waitFor("document.querySelector('[data-gcal-code]')?.dataset.gcalCode === 'WXYZ-1234'", "the code did not show");
    assert.equal(await text("[data-gcal-link]"), "https://www.google.com/device →");
    await shot("gcal-code");
    // The double grants on the second poll, three seconds apart.
    await waitText("[data-gcal-line]", "Google Calendar подключён ✓", "the sign-in did not end", 30000);
    assert.equal((await google.requests()).filter((r) => r.method === "POST" && r.path === "/token").length >= 2, true);
    await until(async () => {
      const titles = await value("window.__qnTest.store.getState().data.tasks.filter((t) => t.gcalImported).map((t) => t.title).sort().join('|')");
      return titles === "Планёрка|Созвон с клиентом";
    }, "the sync did not import the double's events", 30000);
    await waitFor("!!document.querySelector('[data-gcal-connected]')", "the connected state did not show");
    await shot("gcal-connected");

    await google.program("POST", "/token", [{ status: 400, json: { error: "invalid_grant", error_description: "Token has been expired or revoked." } }]);
    await click("[data-gcal-sync]");
    await waitFor("!!document.querySelector('[data-gcal-reconnect]')", "the reauth box did not show", 30000);
    assert.match(await text("[data-gcal-reauth]"), /Требуется повторная авторизация/);
    await waitText("[data-gcal-sync-line]", "Не удалось синхронизировать", "the failed sync was not said");
    await shot("gcal-reauth");
  });

  test("the encoder section finds Debian's ffmpeg, tests the encoders, takes a picked file and downloads a build", async () => {
    await page(`window.__frameGaps = []; let last = performance.now();
      const loop = (now) => { window.__frameGaps.push(now - last); last = now; if (!window.__stopFrames) requestAnimationFrame(loop); };
      requestAnimationFrame(loop);`);
    const opened = Date.now();
    await openSettings("edit");
    await waitFor("document.querySelector('[data-ff-status]')?.dataset.ffStatus === 'ok'", "ffmpeg was not found", 30000);
    assert.equal(await text("[data-ff-status] .qs-tool__title"), "Всё на месте — видео будет работать");
    const detail = await text("[data-ff-detail]");
    assert.match(detail, /^\d[^·]* · найден в системе · \S*ffmpeg$/);
    await waitFor("document.querySelector('[data-ff-hw]')?.dataset.ffHw === 'done'", "the hardware test did not end", 240000);
    const tookMs = Date.now() - opened;
    // The program's encoder probe may have answered before the page opened; the page must still draw.
    await waitFor("window.__frameGaps.length > 3", "the page did not draw during the test", 15000);
    await page("window.__stopFrames = true;");
    const gaps = await value("window.__frameGaps.slice(1)");
    const sorted = [...gaps].sort((a, b) => a - b);
    const pct = (p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]?.toFixed(1);
    console.log(`hardware-encoder test: ${tookMs} ms from opening the page; ${gaps.length} frames, median ${pct(0.5)} ms, p95 ${pct(0.95)} ms, max ${sorted.at(-1)?.toFixed(1)} ms`);
    if (SHOTS) mkdirSync(SHOTS, { recursive: true }), writeFileSync(path.join(SHOTS, "hw-test-frames.json"), JSON.stringify(gaps.map((g) => Math.round(g * 10) / 10)));
    assert.equal(await text("[data-ff-hw-line]"), "ни один не отработал — экспорт идёт программным кодировщиком");
    // A loaded machine draws few frames in a test of half a second; it must still draw.
    assert.ok(gaps.length >= 3, "the page did not draw during the test");
    const stored = await until(() => readStoredDoc(home.root).settings.hwEncoders, "the test result was not stored", 15000);
    console.log(`hardware-encoder candidates tried: ${JSON.stringify(stored.asked)}`);
    assert.equal(stored.app, "0.9.296");
    assert.deepEqual(stored.ok, []);

    await click("[data-ff-pick]");
    await pickInDialog("Выберите ffmpeg (он лежит в папке bin)", "/usr/bin/ffmpeg");
    await until(async () => /указан вручную/.test((await text("[data-ff-detail]")) ?? ""), "the picked file did not become the origin", 30000);
    assert.match(await text("[data-ff-path]"), /\/usr\/bin\/ffmpeg/);
    await click("[data-ff-forget]");
    await until(async () => /найден в системе/.test((await text("[data-ff-detail]")) ?? ""), "forgetting the file did not go back to the system's", 30000);
    // The page shows the change before its save reaches the disk.
    await until(() => readStoredDoc(home.root).settings.ffmpegPath === null, "the forgotten file stayed in kestrix.json", 15000);

    await page(`window.__ffProgress = []; await window.__qnTest.listen("models:progress", (e) => window.__ffProgress.push(e.payload));`);
    await waitFor("!!document.querySelector('[data-ff-download]')", "no download button", 20000);
    await click("[data-ff-download]");
    await waitFor("/Скачиваем… \\d+%/.test(document.querySelector('[data-ff-download]')?.textContent ?? '')", "no download percentage", 30000);
    await shot("encoder-downloading");
    await until(async () => /скачан приложением/.test((await text("[data-ff-detail]")) ?? ""), "the downloaded build did not become the tool", 60000);
    assert.match(await text("[data-ff-detail]"), /^qn-stand-in · скачан приложением · /);
    const progress = await value("window.__ffProgress.filter((p) => p.model === 'ffmpeg').map((p) => p.ratio)");
    assert.ok(progress.some((r) => r > 0 && r < 1), `no progress between 0 and 1: ${JSON.stringify(progress)}`);
    const received = path.join(notifyDir, "received.txt");
    await until(() => existsSync(received) && readFileSync(received, "utf8").includes("FFmpeg — установлен."), "no notification arrived", 30000);
    const line = readFileSync(received, "utf8").trim().split("\n").find((l) => l.includes("FFmpeg"));
    assert.deepEqual(line.split("\t").slice(1), ["Готово", "FFmpeg — установлен."]);
  });

  // Its own delay runs out during the cases before, which click through the page and need no card away.
  test("about 15 s after the start the card offers the version only the program's own manifest names", async () => {
    await waitFor("document.querySelector('[data-update-card]')?.dataset.updateCard === 'update'", "no update card", 60000);
    assert.equal(await text("[data-upd-title]"), "Вышла версия 99.0.1");
    assert.equal(await text("[data-upd-line]"), "У вас 0.9.296");
    assert.equal(await text("[data-upd-download]"), "Скачать установщик вручную");
    assert.equal(await value("!!document.querySelector('[data-upd-install]')"), false);
    assert.equal(await text("[data-upd-more]"), "Подробнее — ещё 2");
    await shot("update-card");
    await click("[data-upd-close]");
    await waitFor("!document.querySelector('[data-update-card]')", "«Позже» did not hide the card");
  });

  test("the Blender page finds Debian's Blender, keeps a chosen one, connects to the add-on and reveals its file", async () => {
    await openSettings("blender");
    await waitFor("document.querySelector('[data-bl-status]')?.dataset.blStatus === 'found'", "Blender was not found", 60000);
    assert.match(await text("[data-bl-detail]"), /^Blender 3\.4\.\d+ · найден в PATH$/);
    assert.equal(await text("[data-bl-found-path]"), "blender");

    await click("[data-bl-pick]");
    await pickInDialog("Где лежит Blender", "/usr/bin/blender");
    await until(async () => / · указан вручную$/.test((await text("[data-bl-detail]")) ?? ""), "the chosen Blender did not become the source", 60000);
    assert.equal(await text("[data-bl-found-path]"), "/usr/bin/blender");
    await until(() => readStoredDoc(home.root).settings.blenderPath === "/usr/bin/blender", "the chosen Blender did not reach kestrix.json", 15000);
    assert.equal((await invokeValue(session, "blend_status")).source, "settings");

    await fill("[data-br-port]", String(bridgePort));
    await until(async () => {
      await click("[data-br-connect]");
      await waitFor("['ok', 'err'].includes(document.querySelector('[data-br-state]')?.dataset.brState ?? '') || !!document.querySelector('[data-br-error]')", "the connection did not settle", 30000);
      return (await value("document.querySelector('[data-br-state]').dataset.brState")) === "ok";
    }, "the add-on did not answer", 90000);
    assert.match(await text("[data-br-blender]"), /^Blender 3\.4\.\d+ · аддон 1\.0\.0$/);
    assert.equal(await text("[data-br-trust]"), "Полный");
    assert.equal(await value("document.querySelector('[data-br-addon]').dataset.brAddon"), "1.0.0");
    await until(() => readStoredDoc(home.root).assistant?.bridge?.port === bridgePort, "the port was not stored", 15000);
    await shot("blender-bridge");
    await click("[data-br-reveal]");
    await until(() => existsSync(opened) && readFileSync(opened, "utf8").trim().endsWith(path.join("program", "blender-addon")), "the add-on's folder was not shown", 15000);
  });

  test("the assistant page's «Найти» stores the first standard address that answers", async () => {
    // Ollama's and LM Studio's addresses both answer; llama.cpp's is left silent.
    const asked = { 11434: 0, 1234: 0 };
    const servers = await Promise.all([11434, 1234].map((port) => new Promise((resolve, reject) => {
      const server = http.createServer((req, res) => {
        asked[port] += 1;
        res.writeHead(req.url.endsWith("/models") ? 200 : 404, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ object: "list", data: [{ id: `qn-model-${port}` }] }));
      });
      server.once("error", reject);
      server.listen(port, "127.0.0.1", () => resolve(server));
    })));
    try {
      await openSettings("assistant");
      await waitFor("!!document.querySelector('[data-as-find]')", "no «Найти» on the assistant page");
      await click("[data-as-find]");
      await waitText("[data-as-server-line]", "Отвечает. Модели на сервере: qn-model-11434", "«Найти» did not stop at Ollama's address", 30000);
      await until(() => readStoredDoc(home.root).settings.llmServer === "http://127.0.0.1:11434/v1", "the found address was not stored", 15000);
      assert.equal(asked[1234], 0, "LM Studio's address was asked after the first answer");
      assert.ok(asked[11434] >= 1);
    } finally {
      await Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
    }
  });

  test("the assistant page takes a llama-server file, which has no extension, from the GTK dialog and forgets it", async () => {
    const exe = path.join(scratch, "llama", "build", "bin", "llama-server");
    mkdirSync(path.dirname(exe), { recursive: true });
    copyFileSync(standInPath(), exe);
    chmodSync(exe, 0o755);
    await openSettings("assistant");
    await waitText("[data-as-pick]", "Указать llama-server…", "the engine's button names another program");
    await click("[data-as-pick]");
    await pickInDialog("Укажите llama-server", exe);
    await waitText("[data-as-path]", `Путь: ${exe}`, "the chosen engine was not shown", 30000);
    await until(() => readStoredDoc(home.root).settings.llamaPath === exe, "the chosen engine was not stored", 15000);
    assert.equal((await invokeValue(session, "llama_status")).exe, exe);
    await page(`document.querySelector("[data-as-engine]").scrollIntoView({ block: "start" });`);
    await shot("assistant-engine");
    await click("[data-as-forget]");
    await until(() => !readStoredDoc(home.root).settings.llamaPath, "the engine was not forgotten", 15000);
    await waitFor("document.querySelector('[data-eng-steps]')?.dataset.engSteps === 'download'", "the steps did not come back");
  });

  test("the footer's check says there is nothing newer", async () => {
    double.state.offerStatus = 204;
    double.state.updateVersion = "0.9.296";
    await openSettings("gcal");
    await footerCheck();
    await waitFor("document.querySelector('[data-update-card]')?.dataset.updateCard === 'none'", "the card did not answer", 30000);
    assert.equal(await text("[data-upd-title]"), "Обновлений нет");
    assert.equal(await text("[data-upd-line]"), "Установлена последняя версия — 0.9.296.");
    await click("[data-upd-close]");
    await waitFor("!document.querySelector('[data-update-card]')", "«Понятно» did not hide the card");
  });

  test("with a signed package offered, «Обновить» installs it and the program restarts", async () => {
    double.state.offerStatus = 200;
    const pid = program.pid();
    await footerCheck();
    await waitFor("!!document.querySelector('[data-upd-install]')", "no «Обновить»", 30000);
    assert.equal(await text("[data-upd-title]"), "Вышла версия 99.0.0");
    await click("[data-upd-install]");
    await until(() => existsSync(marker), "the new program did not run", 60000);
    await until(() => processEnded(pid), "the restarted process did not end", 20000);
  });
});
