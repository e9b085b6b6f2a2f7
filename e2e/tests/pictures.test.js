// Pictures and the design-tool bridge in the real window: a picture of the
// storage root shared by the page and served by the loopback media server,
// a path outside the scope refused, a drawn canvas saved into
// the export folder and probed for a colour profile, and a rendered piece
// put into the view cache and loaded through the asset protocol.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invokeIn, pageValue, startProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-pictures-"));
const root = path.join(scratch, "root");
const config = path.join(scratch, "config");
const outside = path.join(scratch, "outside.png");
const picture = path.join(root, "files", "Афиша", "постер.png");
const pictureBytes = Buffer.concat([Buffer.from("89504e470d0a1a0a", "hex"), Buffer.alloc(70000, 7)]);
const outsideText = "файл вне области, разрешённой окну, — мост отдаёт только медиа приложения";

mkdirSync(path.join(config, "com.vestra.kestrixapp"), { recursive: true });
mkdirSync(path.dirname(picture), { recursive: true });
writeFileSync(path.join(config, "com.vestra.kestrixapp", "config.json"), JSON.stringify({ storage_root: root }));
writeFileSync(path.join(root, "kestrix.json"), JSON.stringify({ schemaVersion: 19, tasks: [], notes: [] }));
writeFileSync(picture, pictureBytes);
writeFileSync(outside, pictureBytes);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

let program;
let session;
let port;
before(async () => {
  port = await freePort();
  program = await startProgram({ env: { XDG_CONFIG_HOME: config, QN_MEDIA_SERVER_PORT: String(port) } });
  session = program.session;
  await waitForBridge(session);
  // The storage root joins the asset scope in the setup step.
  await session.wait(async () => (await invokeIn(session, "get_storage_root")).value === root, 20000,
    "the storage root was not read");
});
after(async () => {
  await program?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

const hook = (call) => pageValue(session, `return await window.__qnTest.${call};`);

describe("pictures and the design-tool bridge", { timeout: 120000 }, () => {
  // The page's content policy lets it reach no server of its own (connect-src
  // names no outside origin), so the test fetches the link as the design
  // tool's plug-in does: from another origin, which the "*" lets read it.
  test("a picture the page shares is served by the loopback server", async () => {
    const links = await hook(`figma.shareMedia(${JSON.stringify([picture, picture])})`);
    assert.equal(links.length, 2);
    assert.equal(links[0], links[1]);
    assert.match(links[0], new RegExp(`^http://localhost:${port}/media/[0-9a-f]{32}$`));
    const answer = await fetch(links[0], { headers: { Origin: "https://www.figma.com" } });
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get("content-type"), "image/png");
    assert.equal(answer.headers.get("access-control-allow-origin"), "*");
    assert.equal(answer.headers.get("cache-control"), "no-store");
    assert.deepEqual(Buffer.from(await answer.arrayBuffer()), pictureBytes);
    const missing = await fetch(`http://127.0.0.1:${port}/media/${"0".repeat(32)}`);
    assert.equal(missing.status, 404);
    assert.equal(await missing.text(), "not found");
    assert.equal(missing.headers.get("access-control-allow-origin"), null);
  });

  test("a path outside the scope is refused", async () => {
    const refused = await invokeIn(session, "figma_share_media", { paths: [picture, outside] });
    assert.deepEqual(refused, { ok: false, error: outsideText });
    const read = await pageValue(session,
      `return await window.__qnTest.figma.readMedia(arguments[0]).catch((e) => "refused: " + e);`, outside);
    assert.equal(read, `refused: ${outsideText}`);
  });

  test("a drawn canvas is saved into the export folder and has no colour profile", async () => {
    const saved = await pageValue(session, `
      const canvas = document.createElement("canvas");
      canvas.width = 48; canvas.height = 27;
      const g = canvas.getContext("2d");
      g.fillStyle = "#2a6"; g.fillRect(0, 0, 48, 27);
      const file = await window.__qnTest.pictures.saveExportImage("кадр: 001.png", canvas.toDataURL("image/png"));
      return { file, profile: await window.__qnTest.pictures.imageColorProfile(file) };`);
    assert.equal(saved.file, path.join(root, "files", "_export", "кадр_ 001.png"));
    assert.deepEqual(readFileSync(saved.file).subarray(0, 8), Buffer.from("89504e470d0a1a0a", "hex"));
    assert.equal(saved.profile, false);
  });

  test("a rendered piece put into the view cache loads through the asset protocol", async () => {
    const rendered = path.join(root, "files", "_export", "piece.mp4");
    const made = spawnSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x36:rate=10",
      "-t", "1", "-pix_fmt", "yuv420p", rendered], { stdio: ["ignore", "inherit", "inherit"], timeout: 60000 });
    assert.equal(made.status, 0, "ffmpeg could not render the piece");
    const size = readFileSync(rendered).length;
    const entry = await hook(`viewCache.put("comp-1", 0, "ab-12", ${JSON.stringify(rendered)}, 1e12)`);
    assert.deepEqual(entry, { index: 0, hash: "ab12", path: path.join(root, "files", "_cache", "comp-1", "0-ab12.mp4"), bytes: size });
    assert.ok(!existsSync(rendered));
    const loaded = await pageValue(session, `
      const answer = await fetch("asset://localhost/" + encodeURIComponent(arguments[0]));
      return { status: answer.status, bytes: (await answer.arrayBuffer()).byteLength };`, entry.path);
    assert.deepEqual(loaded, { status: 200, bytes: size });
    assert.deepEqual(await hook(`viewCache.list("comp-1")`), [entry]);
    assert.equal(await hook("viewCache.size()"), size);
    assert.equal(await hook("viewCache.clear()"), size);
  });
});
