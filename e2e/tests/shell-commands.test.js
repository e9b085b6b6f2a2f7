// The shell's machine and desktop commands seen from the page: the clipboard
// file list, the stand's probes and writer, the preferences files and the
// notices file beside the program.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import zlib from "node:zlib";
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

// A PNG of one colour, `width` by `height`, RGBA.
function flatPng(width, height, [r, g, b, a]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b, a]).flat())]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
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

  test("a PNG put on the clipboard comes back as RGBA rows; a written picture reads back as PNG", async () => {
    const first = await invoke(session, "clipboard_seq");
    owners.push(ownClipboard("image/png", flatPng(3, 2, [255, 0, 0, 255])));
    await waitForSeqChange(session, first.value);
    const read = await invoke(session, "plugin:clipboard-manager|read_image");
    assert.equal(read.ok, true, JSON.stringify(read));
    assert.equal(read.value.width, 3);
    assert.equal(read.value.height, 2);
    const rgba = Buffer.from(read.value.rgba, "base64");
    assert.equal(rgba.length, 3 * 2 * 4);
    assert.deepEqual([...rgba.subarray(0, 4)], [255, 0, 0, 255]);

    const written = await invoke(session, "plugin:clipboard-manager|write_image", {
      image: flatPng(5, 4, [0, 0, 255, 255]).toString("base64"),
    });
    assert.equal(written.ok, true, JSON.stringify(written));
    const out = spawnSync("xclip", ["-o", "-selection", "clipboard", "-t", "image/png"], {
      env: { ...process.env, DISPLAY: process.env.DISPLAY ?? ":99" },
      timeout: 10000,
    });
    assert.equal(out.status, 0, String(out.stderr));
    const png = out.stdout;
    assert.equal(png.subarray(1, 4).toString("ascii"), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [5, 4]);

    const bad = await invoke(session, "plugin:clipboard-manager|write_image", { image: Buffer.from("not a picture").toString("base64") });
    assert.equal(bad.ok, false);
  });
});
