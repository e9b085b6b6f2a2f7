// The review frame in the real window against the double of the review
// service: the account key put into the test keyring, one service call from
// the page bringing the profile back with the key in "x-qn-key", a scripted
// 403 reaching the page as the structured error, the "fb-event" of the same
// command reaching a listener, and the key nowhere in the network report or
// the action log of the run.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { forgetAccountKey, startReviewDouble } from "../lib/review_double.js";
import { invokeValue, pageValue, soon, startProgram, stretched, waitForBridge } from "../lib/session.js";

const IDENTIFIER = "com.vestra.kestrixapp";
const KEY = "qk_e2e_7c41d9f0b2a8e6";
const PROFILE = {
  code: "QN7F2K",
  name: "Анна Лебедева",
  email: "anna@example.test",
  requests_enabled: true,
  folder_hint: "Ревью",
  server_time: 1766000000,
  limits: { video_bytes: 2147483648, per_day: 20, keep_days: 14 },
};

// Never against a desktop's real keyring; the key is left in the session's
// keyring, which later files of a run share, so it is removed around the suite.
const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;

// One service call from the page with a listener on "fb-event" around it:
// the call's outcome ({ok, value} or {ok: false, error}) and the events seen.
const callWithEvents = (session, args) =>
  pageValue(session, `
    const events = [];
    const stop = await window.__qnTest.listen("fb-event", (e) => events.push(e.payload));
    let outcome;
    try {
      outcome = { ok: true, value: await window.__qnTest.invoke("qn_test_fb_call", ${JSON.stringify(args)}) };
    } catch (error) {
      outcome = { ok: false, error };
    }
    for (let i = 0; i < 100 && !events.some((e) => e.type === "test-call"); i += 1) await new Promise((r) => setTimeout(r, 50));
    stop();
    return { outcome, events };`);

describe("review frame", { timeout: stretched(180000), skip }, () => {
  let review;
  let program;
  before(async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    await review.setProfile(PROFILE);
    program = await startProgram({ env: { QN_SERVICE_HOST: review.host, QN_SERVICE_CA: review.caFile } });
    await waitForBridge(program.session);
    // The review state is made right after the store folder.
    const store = path.join(program.home, "data", IDENTIFIER, "feedback", "tmp");
    assert.ok(await soon(() => existsSync(store), stretched(20000)), "the review store folder was not made");
  });
  after(async () => {
    await program?.stop();
    await review?.stop();
    forgetAccountKey();
  });

  test("a service call brings the profile back with the key, a 403 comes as the structured error, and the key stays out of the logs", async () => {
    const { session } = program;
    assert.equal(await invokeValue(session, "qn_test_set_account_key", { key: KEY }), null);

    const me = await callWithEvents(session, { method: "GET", path: "/v1/fb/me" });
    assert.equal(me.outcome.ok, true, JSON.stringify(me.outcome.error));
    assert.deepEqual(me.outcome.value, PROFILE);
    assert.deepEqual(me.events.filter((e) => e.type === "test-call"), [{ type: "test-call", path: "/v1/fb/me", ok: true }]);
    const seen = (await review.requests()).filter((r) => r.method === "GET" && r.path === "/v1/fb/me");
    assert.equal(seen.length, 1);
    assert.equal(seen[0].headers["x-qn-key"], KEY);

    await review.script("GET", "/v1/fb/me", {
      status: 403,
      json: { error: "account_blocked", message: "Аккаунт заблокирован", until: 1767000000 },
      once: true,
    });
    const refused = await callWithEvents(session, { method: "GET", path: "/v1/fb/me" });
    assert.equal(refused.outcome.ok, false);
    assert.deepEqual(refused.outcome.error, {
      code: "account_blocked",
      data: { until: 1767000000 },
      http: 403,
      message: "Аккаунт заблокирован",
    });
    assert.deepEqual(refused.events.filter((e) => e.type === "test-call"), [{ type: "test-call", path: "/v1/fb/me", ok: false }]);

    // The failed call is in the journal and the action log, without the key.
    const report = await invokeValue(session, "net_report");
    assert.match(report, /фидбэк GET \/v1\/fb\/me/);
    assert.equal(report.includes(KEY), false, "the network report holds the key");
    let entries = [];
    assert.ok(
      await soon(async () => {
        entries = await invokeValue(session, "actionlog_snapshot");
        return entries.some((e) => e.area === "review" && e.name === "fb.req.fail");
      }, stretched(10000)),
      "no fb.req.fail in the action log",
    );
    assert.equal(JSON.stringify(entries).includes(KEY), false, "the action log holds the key");
    for (const event of [...me.events, ...refused.events]) assert.equal(JSON.stringify(event).includes(KEY), false);

    // Every request of the run carried the key only in its header.
    for (const request of await review.requests()) {
      const { headers, ...rest } = request;
      assert.equal(JSON.stringify(rest).includes(KEY), false, `${request.method} ${request.path}`);
    }
  });
});
