// The native folder and save dialogs open from the page on the running
// program's display, and a dismissed dialog answers null.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { invokeIn, sharedProgram } from "../lib/session.js";
import { activate, pickInDialog, UNTITLED_DIALOG, waitForDialog, xdotool } from "../lib/x11.js";

const invoke = invokeIn;

// Answered with Escape, as a user who changed their mind.
async function dismiss(id) {
  await activate(id);
  xdotool("key", "--clearmodifiers", "Escape");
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
      const answer = invoke(session, c.command, c.args);
      // Found by its title: one asked without a title carries the program's name.
      await dismiss(await waitForDialog(c.title ?? UNTITLED_DIALOG));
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

    let answer = invoke(session, "pick_open_file", args);
    await pickInDialog("Импорт в проект", file);
    assert.deepEqual(await answer, { ok: true, value: [file] });

    answer = invoke(session, "pick_open_file", args);
    await dismiss(await waitForDialog("Импорт в проект"));
    assert.deepEqual(await answer, { ok: true, value: null });
    const entries = await dialogEntries(session);
    const last = entries.filter((e) => String(e.name).startsWith("dialog.")).slice(-1).map((e) => e.detail);
    assert.deepEqual(last, ["kind=open-many picked=false"]);
  });
});
