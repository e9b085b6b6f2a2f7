// The settings window in the real window, started once and restarted once at
// the end: the gear opens it with the search focused, Escape closes it and the
// action log holds both; a theme per area, a palette result, rebinding the
// palette by key press, the autostart entry, English; the light theme and
// 110 % apply at once and are there from the next start.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invokeIn, invokeValue, pageValue, readStoredDoc, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { startPulse } from "../lib/pulse.js";
import { By } from "selenium-webdriver";
import { until, xdotool } from "../lib/x11.js";


describe("settings window", () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-settings-"));
  let program;
  let session;
  let home;
  let pulse;
  let zoomed = 1;
  const page = (body, ...args) => pageValue(session, body, ...args);
  const value = (expr) => session.executeScript(`return ${expr};`);
  const click = (sel) => page(`document.querySelector(${JSON.stringify(sel)}).click();`);
  const waitFor = (expr, what, ms = 15000) => until(() => value(expr), what, ms);
  const open = async () => {
    if (await value("!!document.querySelector('[data-settings-modal]')")) return;
    await click("[data-settings-button]");
    await waitFor("!!document.querySelector('[data-settings-modal]')", "the settings window did not open");
  };
  const close = async () => {
    if (!(await value("!!document.querySelector('[data-settings-modal]')"))) return;
    await click(".qs-close");
    await waitFor("!document.querySelector('[data-settings-modal]')", "the settings window did not close");
  };
  const goTo = async (item) => {
    await open();
    // Only the open group lists its items; the window opens on the work hours.
    if (!(await value(`!!document.querySelector('[data-set-item=${item}]')`))) await click("[data-set-group=general]");
    await click(`[data-set-item=${item}]`);
    await waitFor(`document.querySelector('[aria-current=page]')?.dataset.setItem === ${JSON.stringify(item)}`, `the page ${item} did not show`);
  };
  const clickText = (scope, text) =>
    page(`const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
      if (!b) throw new Error("no " + arguments[1]);
      b.click();`, scope, text);
  const theme = () => value("document.documentElement.getAttribute('data-theme')");
  const paletteShown = () => value("!!document.querySelector('[data-palette]')");
  const storedKeys = () => readStoredDoc(home.root).settings.hotkeys ?? {};
  // The window must have the keyboard for xdotool's presses.
  const focusPage = () => page("window.focus(); document.activeElement?.blur?.();");

  before(async () => {
    home = storageWith(path.join(scratch, "home"), {
      schemaVersion: 19,
      tasks: [],
      notes: [],
      settings: { wizardDone: true, theme: "dark", ui: { lang: "ru" } },
      workspaces: { active: "manage", docs: { tabs: [], activeTabId: null, recent: [] } },
    });
    // The microphone is a private PulseAudio daemon's sine source.
    pulse = await startPulse(path.join(scratch, "pulse"));
    Object.assign(home.env, pulse.env);
    program = await startProgram({ env: home.env });
    session = program.session;
    await waitForBridge(session);
    await waitFor("!!document.querySelector('[data-settings-button]') && !!window.__qnTest.store.getState().data", "the work frame did not show", 30000);
  });
  after(async () => {
    await program?.stop();
    pulse?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the gear opens the window with the search focused; Escape closes it; both are logged", async () => {
    await open();
    await waitFor("document.activeElement?.hasAttribute('data-set-search')", "the search field did not take the focus");
    xdotool("key", "--clearmodifiers", "Escape");
    await waitFor("!document.querySelector('[data-settings-modal]')", "Escape did not close the window");
    const names = async () => (await invokeValue(session, "actionlog_snapshot", {})).map((e) => e.name);
    await until(async () => {
      const n = await names();
      return n.includes("settings.open") && n.includes("settings.close");
    }, "the action log did not get settings.open and settings.close", 15000);
  });

  test("«Светлая» for the 3D area alone turns the page light on entering it and dark again on leaving", async () => {
    await goTo("look");
    await page(`const row = document.querySelector("[data-set-area-theme=three]");
      const select = row.querySelector("select");
      select.value = "light";
      select.dispatchEvent(new Event("change", { bubbles: true }));`);
    await until(() => readStoredDoc(home.root).settings.themeByArea?.three === "light", "the theme of the 3D area was not saved", 15000);
    assert.equal(await theme(), "dark", "the manage area stays dark");
    await close();
    await click('[data-area-btn="three"]');
    await waitFor("document.documentElement.getAttribute('data-theme') === 'light'", "entering the 3D area did not turn the page light");
    await click('[data-area-btn="manage"]');
    await waitFor("document.documentElement.getAttribute('data-theme') === 'dark'", "leaving the 3D area did not turn the page dark");
  });

  test("a palette settings result opens its item with the section outlined", async () => {
    await close();
    await focusPage();
    xdotool("key", "--clearmodifiers", "ctrl+k");
    await waitFor("!!document.querySelector('[data-palette]')", "Ctrl+K did not open the palette");
    await session.findElement(By.css(".qn-pal-input")).sendKeys("масштаб");
    // The ring lasts 2 s: record it when it is set rather than hope to poll inside it.
    await page(`window.__ringed = [];
      new MutationObserver((list) => {
        for (const m of list) if (m.target.hasAttribute?.("data-set-found")) window.__ringed.push(m.target.dataset.setSection);
      }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-set-found"] });
      const row = [...document.querySelectorAll("[data-pal-idx]")].find((r) => r.textContent.includes("Масштаб интерфейса"));
      if (!row) throw new Error("no settings result");
      row.click();`);
    await waitFor("document.querySelector('[aria-current=page]')?.dataset.setItem === 'look'", "the result did not open «Вид и отклик»");
    await waitFor("window.__ringed.includes('scale')", "the found section was not outlined");
  });

  test("giving Ctrl+K to another action asks and moves it; the palette rebound to Ctrl+Shift+P opens on it alone", async () => {
    await goTo("hotkeys");
    await waitFor("!!document.querySelector('[data-hotkey=\"global.quickSave\"] [data-hk-add]')", "the hotkey rows did not show");
    await click('[data-hotkey="global.quickSave"] [data-hk-add]');
    await waitFor("document.querySelector('[data-hotkey=\"global.quickSave\"] [data-hk-add]').textContent === 'Нажмите клавиши…'", "the capture did not start");
    xdotool("key", "--clearmodifiers", "ctrl+k");
    await waitFor("document.querySelector('[role=alertdialog]')?.getAttribute('aria-label') === 'Клавиша уже занята'", "no «Клавиша уже занята» question");
    await clickText(".qn-confirm__ok", "Применить");
    await until(() => {
      const keys = storedKeys();
      return keys["global.quickSave"]?.includes("Mod+KeyK") && Array.isArray(keys["global.palette"]) && keys["global.palette"].length === 0;
    }, "Ctrl+K did not move to the other action", 15000);

    await click('[data-hotkey="global.palette"] [data-hk-add]');
    await waitFor("document.querySelector('[data-hotkey=\"global.palette\"] [data-hk-add]').textContent === 'Нажмите клавиши…'", "the palette's capture did not start");
    xdotool("key", "--clearmodifiers", "ctrl+shift+p");
    await until(() => storedKeys()["global.palette"]?.join() === "Mod+Shift+KeyP", "the palette key was not stored", 15000);

    await close();
    await focusPage();
    // A key that opens nothing has no state of its own to wait for: the page
    // counts the palette's openings, and the key that does open it comes
    // after, through the same display, so it is handled after Ctrl+K.
    await pageValue(session, `window.__paletteOpens = 0;
      let shown = !!document.querySelector("[data-palette]");
      new MutationObserver(() => { const now = !!document.querySelector("[data-palette]"); if (now && !shown) window.__paletteOpens += 1; shown = now; })
        .observe(document.body, { childList: true, subtree: true });
      return true;`);
    assert.equal(await paletteShown(), false);
    xdotool("key", "--clearmodifiers", "ctrl+k");
    xdotool("key", "--clearmodifiers", "ctrl+shift+p");
    await waitFor("!!document.querySelector('[data-palette]')", "Ctrl+Shift+P did not open the palette");
    assert.equal(await pageValue(session, "return window.__paletteOpens;"), 1, "Ctrl+K still opens the palette");
    xdotool("key", "--clearmodifiers", "Escape");
    await waitFor("!document.querySelector('[data-palette]')", "Escape did not close the palette");
  });

  test("the autostart box creates and removes the XDG autostart entry", async () => {
    const dir = path.join(home.config, "autostart");
    const entries = () => (existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith(".desktop")) : []);
    assert.deepEqual(entries(), []);
    await goTo("main");
    const box = "[data-set-section=launch] input[data-set-autostart]";
    await waitFor(`!!document.querySelector(${JSON.stringify(box)})`, "the autostart box did not show");
    await click(box);
    await until(() => entries().length === 1, "no autostart entry was written", 15000);
    await waitFor(`document.querySelector(${JSON.stringify(box)}).checked`, "the box did not show the entry");
    await click(box);
    await until(() => entries().length === 0, "the autostart entry was not removed", 15000);
    await waitFor(`!document.querySelector(${JSON.stringify(box)}).checked`, "the box still shows the entry");
  });

  test("«Звук и устройства» lists the sine source, meters it, lights the clip at 20 dB and drops the gain at 0; the recorder leaves its WAV", async () => {
    await open();
    if (!(await value("!!document.querySelector('[data-set-item=sound]')"))) await click("[data-set-group=system]");
    await click("[data-set-item=sound]");
    await waitFor("!!document.querySelector('[data-set-section=audioDevices]')", "the audio device section did not show");
    await waitFor("!!document.querySelector('[data-aud-allow]')", "no «Разрешить доступ к микрофону» before access");
    assert.equal(await value("document.querySelector('[data-aud-allow]').textContent"), "Разрешить доступ к микрофону");
    await click("[data-aud-allow]");
    await waitFor(`[...document.querySelectorAll('[data-aud-input] option')].some((o) => o.textContent === ${JSON.stringify(pulse.source)})`,
      "the sine source was not listed after access", 60000);
    await waitFor("!document.querySelector('[data-aud-allow]')", "the access button stayed after the names came");

    await click("[data-aud-test]");
    await waitFor("Number(document.querySelector('[data-mic-level]')?.dataset.micLevel) > 0.3", "the level meter did not rise", 20000);
    const levels = new Set();
    await until(async () => {
      levels.add(await value("document.querySelector('[data-mic-level]')?.dataset.micLevel"));
      return levels.size >= 3;
    }, "the level meter did not move", 15000);
    assert.equal(await value("!!document.querySelector('[data-mic-clip]')"), false, "no clip at 0 dB");

    const setGain = (db) => page(`const input = document.querySelector("[data-aud-gain-range]");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
      input.dispatchEvent(new Event("input", { bubbles: true }));`, String(db));
    await setGain(20);
    await waitFor("!!document.querySelector('[data-mic-clip]')", "20 dB did not light the clip warning", 15000);
    await until(() => readStoredDoc(home.root).settings.micGain?.default?.db === 20, "the gain of 20 dB was not stored", 15000);
    await setGain(0);
    await until(() => {
      const gains = readStoredDoc(home.root).settings.micGain;
      return gains && !("default" in gains);
    }, "a gain of 0 kept its micGain entry", 15000);
    await click("[data-aud-test]");
    await waitFor("!document.querySelector('[data-mic-level]')", "the test did not stop");

    const done = await pageValue(session, "return await window.__qnTest.media.recordWav(1500);");
    assert.ok(done.bytes > 0 && done.duration > 1, JSON.stringify(done));
    const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_streams", "-of", "json", done.path], { encoding: "utf8" })).streams[0];
    assert.equal(probe.codec_name, "pcm_s16le");
    assert.equal(Number(probe.sample_rate), pulse.rate, "the WAV has the source's rate");
    assert.equal(probe.channels, 1);
    assert.ok(Math.abs(Number(probe.duration) - done.duration) < 0.01, `${probe.duration} against ${done.duration}`);
  });

  test("app_window_shot answers the window as painted, blender_window_shot finds no Blender, list_system_fonts answers DejaVu", async () => {
    await close();
    // A patch of a known colour, painted before the shot.
    await pageValue(session, `const patch = document.createElement("div");
      patch.id = "qn-shot-patch";
      patch.style.cssText = "position:fixed;left:10px;top:10px;width:40px;height:40px;background:rgb(18,171,52);z-index:2147483647";
      document.body.append(patch);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    const [dpr, size] = await value("[devicePixelRatio, [Math.round(window.innerWidth * devicePixelRatio), Math.round(window.innerHeight * devicePixelRatio)]]");
    const png = path.join(scratch, "window.png");
    const pixel = (x, y) => [...execFileSync("ffmpeg", ["-v", "error", "-i", png, "-vf", `crop=1:1:${x}:${y}`, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"])];
    const patchAt = [Math.round(30 * dpr), Math.round(30 * dpr)];
    let shot;
    // The web view presents the patch on a frame of its own: shots until it is in one.
    await until(async () => {
      shot = await invokeValue(session, "app_window_shot", {});
      writeFileSync(png, Buffer.from(shot.b64, "base64"));
      return pixel(...patchAt).join() === "18,171,52";
    }, "no shot showed the patch's colour", 15000);
    await page(`document.getElementById("qn-shot-patch").remove();`);
    assert.deepEqual([shot.width, shot.height], size);
    assert.equal(shot.how, "window");
    assert.notDeepEqual(pixel(Math.round(60 * dpr), Math.round(30 * dpr)), [18, 171, 52], "beside the patch, the page");

    const blender = await invokeIn(session, "blender_window_shot", {});
    assert.ok(!blender.ok && JSON.stringify(blender.error).includes("окно Blender не найдено"), JSON.stringify(blender));

    const fonts = await invokeValue(session, "list_system_fonts", {});
    const sans = fonts.find((f) => f.name === "DejaVu Sans");
    assert.ok(sans, "DejaVu Sans is listed");
    assert.ok(sans.variants.some((v) => v.weight === 700 && !v.italic), JSON.stringify(sans.variants));
  });

  test("the footer's «Справка» opens the help centre on the area's guide and «Что нового» on the change log", async () => {
    await open();
    const footer = async (label) => {
      await click("[data-set-more]");
      await clickText(".qs-foot__menu [role=menuitem]", label);
    };
    await footer("Справка F1");
    await waitFor("!!document.querySelector('[data-help-guide=manage]')", "«Справка» did not open the manage guide");
    await footer("Что нового");
    await waitFor("document.querySelector('[data-help-chip=whatsnew]')?.classList.contains('qn-helpc__news--on')", "«Что нового» did not open the change log");
    await click("[data-help-close]");
    await waitFor("!document.querySelector('[data-help-nav]')", "the help centre did not close");
    await close();
  });

  test("«English» redraws the window and the frame in English", async () => {
    await goTo("main");
    await clickText("[data-set-section=lang] .qs-choice__btn", "English");
    await waitFor("document.documentElement.lang === 'en'", "the page language did not change");
    await waitFor("document.querySelector('.qs-group[aria-expanded=true]')?.textContent === 'General'", "the window did not redraw in English");
    await waitFor("document.querySelector('[data-settings-button]')?.title === 'Settings'", "the frame did not redraw in English");
    await until(() => readStoredDoc(home.root).settings.ui?.lang === "en", "the language was not saved", 15000);
    await clickText("[data-set-section=lang] .qs-choice__btn", "Русский");
    await waitFor("document.querySelector('.qs-group[aria-expanded=true]')?.textContent === 'Общие'", "the window did not return to Russian");
  });

  test("«Светлая» turns the page light at once and the document keeps it", async () => {
    await goTo("look");
    await clickText("[data-set-section=theme] .qs-choice__btn", "Светлая");
    await waitFor("document.documentElement.getAttribute('data-theme') === 'light'", "the page did not turn light");
    // The frame redraws in the new theme; the window stays on its page.
    await waitFor("document.querySelector('[aria-current=page]')?.dataset.setItem === 'look'", "the settings window did not stay open on its page");
    await until(() => readStoredDoc(home.root).settings.theme === "light", "the theme was not saved", 15000);
  });

  test("110 % zooms the page", async () => {
    await goTo("look");
    await waitFor("!!document.querySelector('[data-set-scale-preset]')", "the scale presets did not show");
    const before = await value("window.innerWidth");
    const plain = await value("window.outerWidth / window.innerWidth");
    await click("[data-set-scale-preset='1.1']");
    await until(async () => {
      const now = await value("window.innerWidth");
      return Math.abs(before / now - 1.1) < 0.03;
    }, "the page was not zoomed to 110 %", 15000);
    zoomed = await value("window.outerWidth / window.innerWidth");
    // The window's width stays: the ratio is what tells 110 % from 100 % after the restart.
    assert.ok(Math.abs(zoomed / plain - 1.1) < 0.03, `the window's width changed with the zoom (${plain} → ${zoomed})`);
    await until(() => readStoredDoc(home.root).settings.uiScale === 1.1, "the scale was not saved", 15000);
  });

  test("the next start is light from its first frame and drawn at 110 %", async () => {
    const remembered = path.join(home.config, "com.vestra.kestrixapp", "window-theme.json");
    await until(() => existsSync(remembered) && /light/.test(readFileSync(remembered, "utf8")), "the light theme was not kept for the next start", 15000);
    await program.stop();
    program = await startProgram({ env: home.env });
    session = program.session;
    await waitForBridge(session);
    // Set by the native side before the page's own code runs.
    assert.equal(await theme(), "light", "the next start did not begin light");
    await waitFor("!!document.querySelector('[data-settings-button]')", "the work frame did not show after the restart", 30000);
    // The window's own width over the page's CSS width, as it was at 110 % before.
    await until(async () => Math.abs((await value("window.outerWidth / window.innerWidth")) - zoomed) < 0.02, "the restarted page was not drawn at 110 %", 15000);
  });
});
