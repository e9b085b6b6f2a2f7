// Project work files in the real window: the page writes a task's home
// folder and reads it back with its progress events, moves a project file
// into the desktop's trash, and asks which project owns a task's folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pageValue, startProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-projects-"));
const root = path.join(scratch, "root");
const config = path.join(scratch, "config");
// The program's home and data folders, so that its trash is one the test can list.
const desk = path.join(scratch, "desk");
const data = path.join(desk, "data");

mkdirSync(path.join(config, "com.vestra.kestrixapp"), { recursive: true });
mkdirSync(data, { recursive: true });
mkdirSync(path.join(root, "backups"), { recursive: true });
writeFileSync(path.join(config, "com.vestra.kestrixapp", "config.json"), JSON.stringify({ storage_root: root }));
writeFileSync(path.join(root, "kestrix.json"), JSON.stringify({ schemaVersion: 19, tasks: [], notes: [] }));
// The project the trash test works in is an object folder of the files index,
// so the trash takes it for a project folder of the document.
mkdirSync(path.join(root, "files"), { recursive: true });
writeFileSync(path.join(root, "files", "_index.json"), JSON.stringify({ "p-trash": path.join(scratch, "Проект") }));

let program;
let session;
before(async () => {
  program = await startProgram({ env: { XDG_CONFIG_HOME: config, HOME: desk, XDG_DATA_HOME: data } });
  session = program.session;
  await waitForBridge(session);
  // The wrappers join the test bridge once the store has loaded.
  await session.wait(async () => session.executeScript("return !!window.__qnTest.workFiles"), 30000,
    "the page did not expose the work-file wrappers");
});
after(async () => {
  await program?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

const call = (body, ...args) => pageValue(session, body, ...args);

// The trash as the desktop lists it, through the file-system daemon of a
// session bus of its own that shares the program's folders. gio writes the
// bytes of names beyond ASCII as \xNN escapes.
function desktopTrash() {
  const listed = execFileSync("dbus-run-session", ["--", "gio", "trash", "--list"], {
    env: { ...process.env, HOME: desk, XDG_DATA_HOME: data },
    encoding: "latin1",
    timeout: 30000,
    stdio: ["ignore", "pipe", "ignore"],
  });
  const bytes = listed.replace(/\\x([0-9a-fA-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
  return Buffer.from(bytes, "latin1").toString("utf8");
}

describe("project work files", { timeout: 120000 }, () => {
  test("a task's home is written with its safety copy and read back with progress", async () => {
    const home = path.join(scratch, "Задачи", "Афиша");
    const file = path.join(home, "Афиша.qnd");
    const manifest = JSON.stringify({ kind: "qn-unit", id: "u-e2e", savedAt: "2026-03-01T10:00:00+00:00" });
    // A work file of exactly 3 MiB: the padding fills what the rest leaves.
    const frame = JSON.stringify({ "areas/big.json": "", "manifest.json": manifest });
    const entries = { "areas/big.json": "x".repeat(3145728 - Buffer.byteLength(frame)), "manifest.json": manifest };

    const written = await call("return await window.__qnTest.workFiles.writeHome(...a);", home, file, entries);
    assert.equal(written, file);
    assert.ok(statSync(path.join(home, ".qn", "backup")).isDirectory());
    assert.deepEqual(readdirSync(path.join(home, ".qn", "backup")), []);
    assert.equal(statSync(file).size, 3145728);

    const read = await call(`
      const seen = [];
      const entries = await window.__qnTest.workFiles.readHome(a[0], a[1],
        { onProgress: (done, total) => seen.push([done, total]) });
      return { seen, manifest: entries["manifest.json"], big: entries["areas/big.json"].length };`, home, file);
    const mib = 1048576;
    assert.deepEqual(read.seen, [[0, 3 * mib], [mib, 3 * mib], [2 * mib, 3 * mib], [3 * mib, 3 * mib]]);
    assert.equal(read.manifest, manifest);
    assert.equal(read.big, entries["areas/big.json"].length);
  });

  test("a project file goes to the desktop's trash and nothing outside is touched", async () => {
    const project = path.join(scratch, "Проект");
    const take = path.join(project, "Монтаж", "take-03.png");
    mkdirSync(path.dirname(take), { recursive: true });
    writeFileSync(take, "pixels");
    const outside = path.join(scratch, "outside.png");
    writeFileSync(outside, "keep");

    const trash = (p) => call("return await window.__qnTest.projects.trashInProject(...a);", project, p);
    assert.equal(await trash(take), null);
    assert.ok(!existsSync(take));
    assert.match(desktopTrash(), new RegExp(`\\t${take.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`, "m"));

    await assert.rejects(trash(path.join(project, "..", "outside.png")),
      /файл лежит не в папке проекта — его не трогаем/);
    // A root the document never named lets nothing go, the home folder least of all.
    for (const root of ["/", desk, scratch]) {
      await assert.rejects(
        call("return await window.__qnTest.projects.trashInProject(...a);", root, outside),
        /файл лежит не в папке проекта — его не трогаем/,
      );
    }
    assert.ok(existsSync(outside));
  });

  test("the owner of a task's folder comes from its project's marker", async () => {
    const projectFolder = path.join(root, "files", "Проект клиента");
    mkdirSync(path.join(projectFolder, "task"), { recursive: true });
    writeFileSync(path.join(projectFolder, ".folder-id"), " proj-7\n");
    const owner = await call("return await window.__qnTest.projects.ownerOf(a[0]);",
      path.join(projectFolder, "task"));
    assert.equal(owner, "proj-7");
  });
});
