// The shell's machine and desktop commands seen from the page: the clipboard
// file list, the stand's probes and writer, the preferences files and the
// notices file beside the program.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { inPage, programPath, startProgram, waitForBridge, invokeIn } from "../lib/session.js";

const invoke = invokeIn;

// Owns the clipboard with `text` as `target` until stopped.
function ownClipboard(target, text) {
  const child = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", target], {
    env: { ...process.env, DISPLAY: process.env.DISPLAY ?? ":99" },
    stdio: ["pipe", "ignore", "ignore"],
  });
  child.stdin.end(text);
  return child;
}

async function waitForSeqChange(session, before, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const now = await invoke(session, "clipboard_seq");
    assert.equal(now.ok, true, JSON.stringify(now));
    if (now.value !== before) return now.value;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("clipboard_seq did not change");
}

describe("shell commands", () => {
  let program;
  let session;
  let out;
  let files;
  const owners = [];

  before(async () => {
    out = mkdtempSync(path.join(os.tmpdir(), "qn-bench-out-"));
    files = mkdtempSync(path.join(os.tmpdir(), "qn-clip-"));
    program = await startProgram({ env: { QN_BENCH: "1", QN_BENCH_OUT: path.join(out, "inner"), QN_BENCH_RUN: "plan-a" } });
    session = program.session;
    await waitForBridge(session);
  });

  after(async () => {
    for (const owner of owners) owner.kill("SIGTERM");
    await program?.stop();
    rmSync(out, { recursive: true, force: true });
    rmSync(files, { recursive: true, force: true });
  });

  test("a copied file list is read back and changes the clipboard number", async () => {
    const a = path.join(files, "первый файл.png");
    const b = path.join(files, "b.txt");
    writeFileSync(a, "x");
    writeFileSync(b, "y");
    const first = await invoke(session, "clipboard_seq");
    assert.equal(first.ok, true, JSON.stringify(first));
    const uris = [a, b].map((p) => "file://" + p.split("/").map(encodeURIComponent).join("/")).join("\r\n") + "\r\n";
    owners.push(ownClipboard("text/uri-list", uris));
    const second = await waitForSeqChange(session, first.value);
    const same = await invoke(session, "clipboard_seq");
    assert.equal(same.value, second, "nothing new was copied");

    const paths = await invoke(session, "read_clipboard_file_paths");
    assert.deepEqual(paths, { ok: true, value: [a, b] });

    owners.push(ownClipboard("UTF8_STRING", "just text"));
    await waitForSeqChange(session, second);
    const text = await invoke(session, "read_clipboard_file_paths");
    assert.equal(text.ok, false);
    assert.match(String(text.error), /^OSError\(/);
  });

  test("the stand's working-set probe lists the program's own process tree", async () => {
    const on = await invoke(session, "bench_on");
    assert.deepEqual(on, { ok: true, value: true });
    assert.deepEqual(await invoke(session, "bench_plan"), { ok: true, value: "plan-a" });
    const workset = await invoke(session, "bench_workset");
    assert.equal(workset.ok, true, JSON.stringify(workset));
    const lines = workset.value.split(/\r?\n/).filter(Boolean);
    assert.match(lines[0], /^total_ws_mb=\d+\.\d$/);
    assert.match(lines[1], /^total_private_mb=\d+\.\d$/);
    const procs = Number(lines[2].replace("procs=", ""));
    assert.ok(procs >= 2, lines.join("\n"));
    const names = lines.filter((l) => l.startsWith("proc=")).map((l) => l.slice(5).split("|")[0]);
    assert.ok(names.includes(path.basename(programPath()).slice(0, 15)), names.join(","));
    assert.ok(names.some((n) => n.startsWith("WebKit")), "the web view's processes are the program's children: " + names.join(","));
  });

  test("bench_write keeps a climbing name inside the output folder", async () => {
    const written = await invoke(session, "bench_write", { name: "../x.json", text: "{\"a\":1}" });
    assert.deepEqual(written, { ok: true, value: path.join(out, "inner", ".._x.json") });
    assert.equal(readFileSync(written.value, "utf8"), "{\"a\":1}");
    assert.equal(existsSync(path.join(out, "x.json")), false);
    const refused = await invoke(session, "bench_write", { name: "a" });
    assert.equal(refused.ok, false);
    assert.match(String(refused.error), /invalid args `text` for command `bench_write`/);
  });

  test("preferences round-trip through their files", async () => {
    const choice = await invoke(session, "gpu_choice");
    assert.equal(choice.ok, true, JSON.stringify(choice));
    assert.deepEqual(Object.keys(choice.value).sort(), ["adapters", "choice", "pref", "warned_for"]);
    assert.equal(choice.value.pref, "power");
    assert.ok(choice.value.adapters.every((a) => a.software === false));
    assert.deepEqual(await invoke(session, "gpu_set_pref", { pref: "system" }), { ok: true, value: null });
    assert.equal((await invoke(session, "gpu_choice")).value.pref, "system");
    const engine = await invoke(session, "engine_prefs", { canvas: true, neuroAvoid: "GPU X" });
    assert.deepEqual(engine, { ok: true, value: { isolation: false, render: false, canvas: true, neuroAvoid: "GPU X" } });
    assert.deepEqual(await invoke(session, "neuro_other_failed"), { ok: true, value: true });
  });

  test("small application commands", async () => {
    const notices = await invoke(session, "notices_path");
    assert.deepEqual(notices, { ok: true, value: path.join(path.dirname(programPath()), "THIRD-PARTY-NOTICES.txt") });
    assert.deepEqual(await invoke(session, "titlebar_double_click_action"), { ok: true, value: "maximize" });
    const places = await invoke(session, "disk_places");
    assert.deepEqual(Object.keys(places.value).sort(), ["desktop", "downloads", "drives", "home", "storage"]);
    assert.equal(places.value.drives[0], "/");
    assert.deepEqual(await invoke(session, "paths_exist", { paths: [programPath(), "/nonexistent", "/"] }),
      { ok: true, value: [true, false, false] });
    assert.deepEqual(await invoke(session, "screen_pick_available"), { ok: true, value: true });
    assert.deepEqual(await invoke(session, "log_canvas_diag", { code: "ÄÖ", detail: "x" }), { ok: true, value: null });
  });
});
