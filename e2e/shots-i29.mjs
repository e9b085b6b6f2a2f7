// Screenshots of the work menus and dialogs (a one-off look, not a test).
import { copyFileSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import os from "node:os";
import path from "node:path";
import { pageValue, startProgram, storageWith, waitForBridge } from "./lib/session.js";
import { unitOnDisk, unitsDocument } from "./lib/units.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-shots-"));
const work = path.join(scratch, "work");
const sketch = unitOnDisk(work, { id: "u1", name: "Эскиз", canvas: [{ id: "c1", name: "Холст 1", type: "canvas", content: "{}" }] });
mkdirSync(path.join(sketch.root, "Сохранения"));
for (const n of [1, 2]) copyFileSync(sketch.file, path.join(sketch.root, "Сохранения", `Эскиз — Версия ${n}.qnd`));
const own = path.join(work, "Проект");
mkdirSync(own, { recursive: true });
const doc = unitsDocument([sketch], { active: "u1", area: "canvas" });
doc.tasks = [{ id: "t1", title: "Проект", originalPath: own, tabs: [{ id: "k1", name: "Холст", type: "canvas", content: "{}" }] }];
doc.workspaces.docs.tabs.push({ id: "t-t1", kind: "task", objectId: "t1", pageTabId: "k1" });
const store = storageWith(path.join(scratch, "store"), doc);
const shot = (name) => execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1200", "-i", process.env.DISPLAY, "-frames:v", "1", `/tmp/i29shots/${name}.png`]);
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const program = await startProgram({ env: store.env });
try {
  const { session } = program;
  await waitForBridge(session);
  await session.wait(() => session.executeScript("return !!document.querySelector('[data-unit-save]');"), 60000);
  await session.executeScript("document.querySelector('[data-unit-save]').click();");
  await wait(800); shot("1-unit-menu");
  await session.executeScript("document.querySelector('[data-unit-save-version]').click();");
  await wait(800); shot("2-save-version");
  await session.executeScript("document.querySelector('.qn-savever__btn').click();");
  await pageValue(session, `const s = window.__qnTest.store.getState(); s.persist({ ...s.data, workspaces: { ...s.data.workspaces, docs: { ...s.data.workspaces.docs, activeTabId: "t-t1" } } }); return true;`);
  await session.wait(() => session.executeScript("return !!document.querySelector('[data-project-menu-btn]');"), 20000);
  await session.executeScript("document.querySelector('[data-project-menu-btn]').click();");
  await wait(800); shot("3-project-menu");
  await session.executeScript("document.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));");
  await session.executeScript("window.dispatchEvent(new CustomEvent('qn-open-settings', { detail: { cat: 'storage/transfer' } }));");
  await wait(1000); shot("4-transfer");
  await session.executeScript("document.querySelector('.qn-modal__close').click();");
  await session.executeScript("window.dispatchEvent(new CustomEvent('qn-open-collect', { detail: { unitId: 'u1' } }));");
  await wait(1500); shot("5-collect");
} finally {
  await program.stop();
}
