// The paid AI service's commands from the page in the real window, started
// once against the loopback HTTPS double: the catalogue and cost summary go
// out without the key, a refused catalogue is named by its status, a video
// job is started only after the offer was accepted and carries the key in
// its body, a finished video is stored in the media folder under its content
// name, and the old provider keys are gone from the keyring after the start.
// Neither the key nor a request body reaches the journal or the action log.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invokeIn, invokeValue, soon, startProgram, storageWith, stretched, waitForBridge } from "../lib/session.js";
import { forgetAccountKey, storeAccountKey } from "../lib/review_double.js";
import { startUpdateDouble } from "../lib/update_double.js";

const SERVICE = "com.vestra.kestrixapp";
const KEY = "e2e-paid-key-7c41d9";
const MODEL = "veo-e2e-model";

const secret = (verb, account, input) =>
  spawnSync("secret-tool", [verb, ...(verb === "store" ? ["--label=e2e"] : []), "service", SERVICE, "account", account],
    { input, encoding: "utf8", timeout: 10000 });

describe("paid AI service calls", { timeout: stretched(240000) }, () => {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-paid-ai-"));
  const received = [];
  const catalogue = { image_timeout_sec: { default: 90, "img-x": 120 }, video: { [MODEL]: { durations: [5, 10], audio: true } }, video_frames_roles: ["first"] };
  let catalogueStatus = 200;
  let mp4;
  let double;
  let program;
  let home;
  let stderrFile;
  let stderrFd;
  const invoke = (cmd, args) => invokeIn(program.session, cmd, args);

  before(async () => {
    for (const provider of ["openai", "gemini", "grok"]) secret("store", `api-key-${provider}`, `old-${provider}`);
    secret("store", "e2e-unrelated", "keep me");
    forgetAccountKey();
    storeAccountKey(KEY);

    const clip = path.join(scratch, "clip.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt", "yuv420p", "-y", clip]);
    mp4 = readFileSync(clip);

    double = await startUpdateDouble();
    const remember = (req, then) => {
      let body = "";
      req.on("data", (piece) => { body += piece; });
      req.on("end", () => {
        received.push({ path: req.url, method: req.method, key: req.headers["x-qn-key"] ?? null, body });
        then(body);
      });
    };
    const json = (res, status, value) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(value));
    };
    const routes = double.state.routes;
    routes.set("/v1/ai/capabilities", (req, res) => remember(req, () => json(res, catalogueStatus, catalogueStatus === 200 ? catalogue : { detail: "на обслуживании" })));
    routes.set("/v1/models/avg-cost", (req, res) => remember(req, () => json(res, 200, {
      models: [{ model: "b", avg_tokens: 1200 }, { model: "", avg_tokens: 3 }, { model: "c", avg_tokens: "9" }, 7, { model: "a", avg_tokens: 2.5 }],
    })));
    routes.set("/v1/ai/price", (req, res) => remember(req, () => json(res, 200, { priced: true, tokens: 12, token_rate_kopecks: 4, price_kopecks: 48 })));
    routes.set("/v1/ai/video", (req, res) => remember(req, () => json(res, 200, { job_id: "job/1", status: "queued", reserved_tokens: 30 })));
    routes.set("/v1/ai/video/job%2F1/content", (req, res) => remember(req, () => {
      res.writeHead(200, { "Content-Type": "video/mp4", "Content-Length": mp4.length });
      res.end(mp4);
    }));

    home = storageWith(path.join(scratch, "home"), { schemaVersion: 19, tasks: [], notes: [], settings: { wizardDone: true, ui: { lang: "ru" } } });
    stderrFile = path.join(scratch, "stderr.txt");
    stderrFd = openSync(stderrFile, "w");
    program = await startProgram({ output: stderrFd, env: { ...home.env, QN_SERVICE_HOST: double.host, QN_SERVICE_CA: double.caFile } });
    await waitForBridge(program.session);
  });
  after(async () => {
    await program?.stop();
    await double?.stop();
    if (stderrFd !== undefined) closeSync(stderrFd);
    secret("clear", "e2e-unrelated");
    forgetAccountKey();
    rmSync(scratch, { recursive: true, force: true });
  });

  test("the old provider keys are removed at start and named once; other entries stay", async () => {
    const gone = (provider) => secret("lookup", `api-key-${provider}`).stdout === "";
    assert.ok(await soon(() => ["openai", "gemini", "grok"].every(gone), stretched(15000)), "the old keys are still in the keyring");
    assert.equal(secret("lookup", "e2e-unrelated").stdout, "keep me");
    const line = "старые API-ключи удалены из хранилища ОС: openai, gemini, grok";
    assert.ok(await soon(() => readFileSync(stderrFile, "utf8").includes(line), stretched(5000)), "no removal line on standard error");
    assert.equal(readFileSync(stderrFile, "utf8").split(line).length, 2, "the line is written once");
  });

  test("the catalogue and the cost summary are read without the key", async () => {
    assert.deepEqual(await invokeValue(program.session, "agg_capabilities"), catalogue);
    assert.deepEqual(await invokeValue(program.session, "agg_model_stats"), [{ model: "b", avg_tokens: 1200 }, { model: "a", avg_tokens: 2.5 }]);
    catalogueStatus = 503;
    const refused = await invoke("agg_capabilities");
    catalogueStatus = 200;
    assert.deepEqual(refused, { ok: false, error: { code: 503, message: "справочник возможностей: 503", retry_after_seconds: 0 } });
    const reads = received.filter((r) => r.path.startsWith("/v1/ai/capabilities") || r.path.startsWith("/v1/models/avg-cost"));
    assert.equal(reads.length, 3);
    for (const r of reads) assert.equal(r.key, null, `${r.path} carried the key`);
  });

  test("a price is anonymous; a video job waits for the offer and carries the key in its body", async () => {
    const price = await invokeValue(program.session, "agg_price", { req: { model: "img x", quality: "high", references: -2 } });
    assert.deepEqual(price, { priced: true, tokens: 12, token_rate_kopecks: 4, price_kopecks: 48, reason: "" });
    const asked = received.find((r) => r.path.startsWith("/v1/ai/price"));
    assert.equal(asked.path, "/v1/ai/price?model=img+x&quality=high&size=&shape=&references=0");
    assert.equal(asked.key, null);

    const start = { req: { idempotency_key: "idem-e2e-1", model: MODEL, params: { prompt: "море" } } };
    assert.deepEqual(await invoke("agg_video_start", start), { ok: false, error: { code: 451, message: "legal:offer", retry_after_seconds: 0 } });
    assert.equal(received.filter((r) => r.path === "/v1/ai/video").length, 0, "a request went out before the offer was accepted");

    await invokeValue(program.session, "qn_test_legal_accept", { doc: "offer", version: "1.1" });
    assert.deepEqual(await invokeValue(program.session, "agg_video_start", start), { job_id: "job/1", status: "queued", reserved_tokens: 30 });
    const sent = received.filter((r) => r.path === "/v1/ai/video");
    assert.equal(sent.length, 1);
    assert.equal(sent[0].key, null, "the start carries the key in its body, not in a header");
    assert.deepEqual(JSON.parse(sent[0].body), { idempotency_key: "idem-e2e-1", key: KEY, model: MODEL, params: { prompt: "море" } });
  });

  test("a finished video is fetched with the key into the media folder under its content name", async () => {
    const address = await invokeValue(program.session, "agg_video_fetch", { jobId: "job/1" });
    assert.match(address, /^local-media:\/\/[0-9a-f]{16}\.mp4$/);
    const fetched = received.filter((r) => r.path.endsWith("/content"));
    assert.equal(fetched.length, 1);
    assert.equal(fetched[0].path, "/v1/ai/video/job%2F1/content");
    assert.equal(fetched[0].key, KEY);
    const file = path.join(home.root, "files", "_media", address.slice("local-media://".length));
    assert.deepEqual(readFileSync(file), mp4);
    const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-print_format", "json", "-show_format", "-show_streams", file], { encoding: "utf8" }));
    assert.match(probe.format.format_name, /mp4/);
    assert.equal(probe.streams[0].width, 64);
  });

  test("neither the key nor a request body reaches the journal or the action log", async () => {
    const log = JSON.stringify(await invokeValue(program.session, "actionlog_snapshot"));
    const report = JSON.stringify(await invokeValue(program.session, "net_report"));
    for (const [name, text] of [["action log", log], ["network journal", report], ["standard error", readFileSync(stderrFile, "utf8")]]) {
      assert.ok(!text.includes(KEY), `the key is in the ${name}`);
      assert.ok(!text.includes("idem-e2e-1") && !text.includes("море"), `a request body is in the ${name}`);
    }
  });
});
