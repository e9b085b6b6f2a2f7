// A start reminder in the real window: while the window is not focused it
// reaches the recording notification server on the session bus of the
// test, and a click on it brings the window forward with the task open.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { programPath, suiteProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-reminders-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const pad = (n) => String(n).padStart(2, "0");
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

async function until(check, what, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(what);
}

describe("reminders", { timeout: 480000 }, () => {
  let server;
  let program;
  const dir = path.join(scratch, "notify");
  before(async () => {
    rmSync(dir, { recursive: true, force: true });
    mkdirSync(dir, { recursive: true });
    server = spawn(path.join(path.dirname(programPath()), "qn_fake_notify"), [dir], { stdio: ["ignore", "inherit", "inherit"] });
    await until(() => existsSync(path.join(dir, "ready")), "the notification server did not start", 15000);
    // Starting this minute: the start clock's look, run at once below rather than at its first tick 30 s after
    // the area mounts, is inside its two-minute window. In the day's last minute that look could fall on the
    // next day, which the task is not on, so that minute waits for the next day.
    const minuteOfDay = () => new Date().getHours() * 60 + new Date().getMinutes();
    if (minuteOfDay() >= 1439) await until(() => minuteOfDay() < 1439, "the day did not turn", 120000);
    const start = minuteOfDay();
    const made = storageWith(path.join(scratch, "doc"), {
      schemaVersion: 19,
      tasks: [{ id: "r1", title: "Запуск рендера", date: today(), startMin: start, endMin: Math.min(1440, start + 60) }],
      projects: [],
      people: [],
      notes: [],
      settings: { wizardDone: true, extBackupAsked: true },
      workspaces: { active: "manage" },
    });
    program = await suiteProgram({ env: made.env });
    await waitForBridge(program.session);
    await program.session.wait(async () => (await program.session.findElements(By.css("[data-manage-area]"))).length === 1, 30000, "no manage area");
    // The window counts as unfocused from here on.
    await program.session.executeScript("window.dispatchEvent(new Event('blur'));");
    await program.session.wait(() => program.session.executeScript("return !!window.__qnTest.reminders;"), 30000, "the reminders are not running");
    await program.session.executeScript("window.__qnTest.reminders.startTick();");
  });
  after(async () => {
    await program?.stop();
    server?.kill();
  });

  test("the reminder reaches the server and its click opens the task", async () => {
    const received = path.join(dir, "received.txt");
    await until(() => existsSync(received) && readFileSync(received, "utf8").includes("Запуск рендера"), "no notification arrived", stretched(60000));
    const [id, summary, body] = readFileSync(received, "utf8").trim().split("\n")[0].split("\t");
    assert.deepEqual([summary, body], ["Начало задачи", "Запуск рендера"]);
    writeFileSync(path.join(dir, "invoke"), id);
    const s = program.session;
    await s.wait(async () => (await s.findElements(By.css('[data-object-window][data-object-id="r1"]'))).length === 1, stretched(60000), "the task window did not open");
  });
});
