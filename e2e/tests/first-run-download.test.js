// The wizard's encoder step on a machine without ffmpeg on the search path,
// with the service offering a build: «Скачать» goes on in the background
// and the finish says so.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { slowly, standInArchive } from "../lib/encoder.js";
import { pageValue, startProgram, storageWith, waitForBridge } from "../lib/session.js";
import { startUpdateDouble } from "../lib/update_double.js";
import { until } from "../lib/x11.js";

// A search path with every program of /usr/bin but ffmpeg and ffprobe.
function pathWithoutFfmpeg(dir) {
  mkdirSync(dir, { recursive: true });
  for (const name of readdirSync("/usr/bin")) {
    if (name === "ffmpeg" || name === "ffprobe") continue;
    try { symlinkSync(path.join("/usr/bin", name), path.join(dir, name)); } catch { /* a name that cannot be linked is not needed */ }
  }
  return dir;
}

describe("the wizard's encoder download", () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-first-run-dl-"));
  let double;
  let program;
  let session;
  const value = (expr) => session.executeScript(`return ${expr};`);
  const click = (sel) => pageValue(session, `document.querySelector(${JSON.stringify(sel)}).click();`);
  const waitFor = (expr, what, ms = 20000) => until(() => value(expr), what, ms);

  before(async () => {
    double = await startUpdateDouble();
    double.state.offerStatus = 404;
    const archive = standInArchive(scratch);
    double.state.routes.set("/v1/ffmpeg", (req, res) => {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ version: "2026-10-01", url: `${double.base}/assets/ffmpeg.zip`, sha256: createHash("sha256").update(archive).digest("hex"), size: archive.length }));
    });
    double.state.routes.set("/assets/ffmpeg.zip", slowly(archive));
    const home = storageWith(path.join(scratch, "home"), {
      schemaVersion: 19,
      tasks: [],
      notes: [],
      settings: { wizardDone: false, ui: { lang: "ru" } },
      workspaces: { active: "manage" },
    });
    program = await startProgram({
      env: { ...home.env, PATH: pathWithoutFfmpeg(path.join(scratch, "bin")), QN_SERVICE_HOST: double.host, QN_SERVICE_CA: double.caFile },
    });
    session = program.session;
    await waitForBridge(session);
  });
  after(async () => {
    await program?.stop();
    await double?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("«Скачать» goes on in the background and the finish says FFmpeg will finish downloading", async () => {
    await waitFor("document.querySelector('[data-wizard-step]')?.dataset.wizardStep === 'welcome'", "the wizard did not show");
    await click("[data-wiz-next]");
    await click("[data-wiz-next]");
    await waitFor("document.querySelector('[data-wiz-next]')?.disabled === false", "the storage folder was not filled in");
    await click("[data-wiz-next]");
    await waitFor("document.querySelector('[data-wiz-ff]')?.dataset.wizFf === 'missing'", "the encoder was not missing");
    await waitFor("!!document.querySelector('[data-wiz-ff-download]')", "no download was offered");
    await click("[data-wiz-ff-download]");
    await waitFor("document.querySelector('[data-wiz-ff]')?.dataset.wizFf === 'downloading'", "the download did not start");
    await click("[data-wiz-next]");
    assert.equal(await value("document.querySelector('[data-wizard-step]').dataset.wizardStep"), "finish");
    assert.match(await value("document.querySelector('[data-wiz-finish-text]').textContent"), / FFmpeg докачается в фоне\.$/);
    assert.match(await value("document.querySelector('[data-wiz-finish]').textContent"), /FFmpegСкачивается/);
    await click("[data-wiz-next]");
    await waitFor("!document.querySelector('[data-screen=\"wizard\"]')", "the wizard did not finish");
    await waitFor("window.__qnTest.store.getState().data.settings.wizardDone === true", "the choices were not applied");
  });
});
