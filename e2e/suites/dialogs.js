// The native folder and save dialogs open from the page on the running
// program's display, and a dismissed dialog answers null.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { describe, test } from "node:test";
import { inPage, startProgram, waitForBridge, invokeIn, sharedProgram } from "../lib/session.js";

const run = promisify(execFile);
const display = { ...process.env, DISPLAY: process.env.DISPLAY ?? ":99" };

const invoke = invokeIn;

// Named windows only: the frame a window manager puts around a dialog has no name.
async function visibleWindows() {
  try {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "."], { env: display });
    return new Set(stdout.split("\n").filter(Boolean));
  } catch {
    return new Set();  // xdotool exits 1 when nothing matches
  }
}

async function windowName(id) {
  const { stdout } = await run("xdotool", ["getwindowname", id], { env: display });
  return stdout.trim();
}

// Waits for a visible window that was not there before and answers its id.
async function newWindow(beforeIds, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    for (const id of await visibleWindows()) if (!beforeIds.has(id)) return id;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("no dialog window appeared");
}

async function dismiss(id) {
  await run("xdotool", ["windowfocus", "--sync", id], { env: display });
  await run("xdotool", ["key", "--clearmodifiers", "Escape"], { env: display });
}

async function dialogEntries(session) {
  const snap = await invoke(session, "actionlog_snapshot");
  assert.equal(snap.ok, true, JSON.stringify(snap));
  assert.ok(Array.isArray(snap.value), JSON.stringify(snap.value));
  return snap.value;
}

describe("native dialogs", () => {
  let session;
  sharedProgram((s) => (session = s));

  const cases = [
    { command: "pick_directory", args: { title: "Папка для копий" }, kind: "folder", title: "Папка для копий" },
    { command: "pick_directory", args: { title: null }, kind: "folder" },
    { command: "pick_save_file", args: { defaultName: "report.mp4", ext: "mp4" }, kind: "save" },
    { command: "pick_save_file", args: { defaultName: "doc.json" }, kind: "save" },
  ];

  for (const c of cases) {
    test(`${c.command} ${JSON.stringify(c.args)} dismissed answers null`, async () => {
      const beforeIds = await visibleWindows();
      const answer = invoke(session, c.command, c.args);
      const id = await newWindow(beforeIds);
      if (c.title) assert.equal(await windowName(id), c.title);
      await dismiss(id);
      const result = await answer;
      assert.deepEqual(result, { ok: true, value: null });

      const entries = await dialogEntries(session);
      const mine = entries
        .filter((e) => e.area === "app" && e.kind === "ui" && String(e.name).startsWith("dialog."))
        .slice(-2)
        .map((e) => [e.name, e.detail, "ok" in e]);
      assert.deepEqual(mine, [
        ["dialog.open", `kind=${c.kind}`, false],
        ["dialog.result", `kind=${c.kind} picked=false`, false],
      ]);
    });
  }

  test("arguments are checked before any dialog opens", async () => {
    const result = await invoke(session, "pick_save_file", { ext: "png" });
    assert.equal(result.ok, false);
    assert.match(String(result.error), /defaultName/);
  });

  test("the several-files form answers the chosen files, and null when dismissed", async () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "qn-pick-"));
    const file = path.join(dir, "clip.mp4");  // typed key by key: Latin, which any keyboard map can type
    writeFileSync(file, "x");
    const args = { title: "Импорт в проект", filters: [], multiple: true };

    let beforeIds = await visibleWindows();
    let answer = invoke(session, "pick_open_file", args);
    let id = await newWindow(beforeIds);
    assert.equal(await windowName(id), "Импорт в проект");
    await run("xdotool", ["windowfocus", "--sync", id], { env: display });
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+l"], { env: display });
    await new Promise((r) => setTimeout(r, 300));
    await run("xdotool", ["type", "--delay", "5", file], { env: display });
    await new Promise((r) => setTimeout(r, 300));
    await run("xdotool", ["key", "--clearmodifiers", "Return"], { env: display });
    assert.deepEqual(await answer, { ok: true, value: [file] });

    beforeIds = await visibleWindows();
    answer = invoke(session, "pick_open_file", args);
    id = await newWindow(beforeIds);
    await dismiss(id);
    assert.deepEqual(await answer, { ok: true, value: null });
    const entries = await dialogEntries(session);
    const last = entries.filter((e) => String(e.name).startsWith("dialog.")).slice(-1).map((e) => e.detail);
    assert.deepEqual(last, ["kind=open-many picked=false"]);
  });
});
