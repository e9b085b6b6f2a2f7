// The calendar in the real window against the double of Google: sign-in
// through the commands from the page, a restart, the load of a document in
// the "both" mode importing the double's events, a title change pushed once,
// a linked task's delete, and a refused refresh shown as "reauth".
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { storageRoot } from "../lib/documents.js";
import { forgetCalendarSignIn, startGoogleDouble } from "../lib/google_double.js";
import { invokeValue, pageValue, shownCount, startProgram, waitForBridge } from "../lib/session.js";

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-gcal-"));
const EVENTS = "/calendar/v3/calendars/primary/events";

const event = (id, summary, day) => ({
  id,
  summary,
  status: "confirmed",
  updated: "2026-01-01T00:00:00.000Z",
  start: { dateTime: `${day}T09:00:00Z` },
  end: { dateTime: `${day}T10:00:00Z` },
});

// Days inside the sync window, counted from today.
const dayFromNow = (days) => new Date(Date.now() + days * 86_400_000).toISOString().slice(0, 10);

const storeValue = (session, body) => pageValue(session, `const s = window.__qnTest.store.getState(); ${body}`);

// Never against a desktop's real keyring.
const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;

describe("calendar", { timeout: 300000, skip }, () => {
  let google;
  let storage;
  before(async () => {
    forgetCalendarSignIn();
    google = await startGoogleDouble();
    const doc = {
      schemaVersion: 19,
      tasks: [{ id: "own", title: "Своя задача" }],
      notes: [],
      settings: { gcalClientId: "cid.apps", gcalSyncMode: "both" },
    };
    storage = storageRoot(path.join(scratch, "store"), { "kestrix.json": JSON.stringify(doc) });
  });
  after(async () => {
    await google?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  const start = async () => {
    const program = await startProgram({
      env: { ...storage.env, QN_GCAL_OAUTH_BASE: google.base, QN_GCAL_API_BASE: google.base, QN_SERVICE_CA: google.caFile },
    });
    await waitForBridge(program.session);
    await program.session.wait(
      () => program.session.executeScript("const s = window.__qnTest.store?.getState(); return !!s && s.data !== null;"),
      30000, "the store did not load");
    return program;
  };

  test("signs in, imports after a restart, pushes a change and a delete, and reports a lost authorization", async () => {
    await google.program("POST", "/device/code", [{ status: 200, json: {
      device_code: "dev-1", user_code: "ABCD-EFGH", verification_url: "https://www.google.com/device", interval: 1 } }]);
    // Pending once, then tokens that expire at once, so that every event call renews them.
    await google.program("POST", "/token", [
      { status: 428, json: { error: "authorization_pending" } },
      { status: 200, json: { access_token: "at-1", refresh_token: "rt-1", expires_in: 0 } },
    ]);
    await google.program("GET", EVENTS, [{ status: 200, json: { items: [
      event("ev-a", "Созвон с клиентом", dayFromNow(1)),
      event("ev-b", "Планёрка", dayFromNow(2)),
      event("ev-c", "Ревью", dayFromNow(3)),
    ] } }]);
    await google.program("PATCH", `${EVENTS}/(.+)`, [{ status: 200, json: { id: "ev-a", updated: "2026-01-02T00:00:00.000Z" } }]);
    await google.program("DELETE", `${EVENTS}/(.+)`, [{ status: 204, text: "" }]);

    let program = await start();
    try {
      const { session } = program;
      // Not connected yet: the load's sync records why.
      await session.wait(() => storeValue(session, "return s.data.settings.gcalStatus?.kind === 'net';"), 20000);
      await invokeValue(session, "gcal_set_client_secret", { secret: "client-secret" });
      const device = await invokeValue(session, "gcal_start_device_auth", { clientId: "cid.apps" });
      assert.equal(device.user_code, "ABCD-EFGH");
      assert.equal(await invokeValue(session, "gcal_poll_device_auth", { clientId: "cid.apps", deviceCode: "dev-1" }), "pending");
      assert.equal(await invokeValue(session, "gcal_poll_device_auth", { clientId: "cid.apps", deviceCode: "dev-1" }), "connected");
      assert.equal(await invokeValue(session, "gcal_is_connected"), true);
      await session.wait(() => pageValue(session, "await window.__qnTest.store.settled(); return true;"), 10000);
    } finally {
      await program.stop();
    }
    await google.clear();

    program = await start();
    try {
      const { session } = program;
      await session.wait(async () => (await shownCount(session, "tasks")) === "4", 30000, "the events were not imported");
      const imported = await storeValue(session, "return s.data.tasks.filter((t) => t.gcalImported).map((t) => t.title).sort();");
      assert.deepEqual(imported, ["Планёрка", "Ревью", "Созвон с клиентом"]);
      assert.equal(await storeValue(session, "return s.data.settings.gcalStatus.kind;"), "ok");
      // The import itself pushes nothing.
      await session.wait(() => storeValue(session, "return s.saveState === 'idle';"), 15000);
      writeFileSync(path.join(os.tmpdir(), "qn-gcal-imported.png"), Buffer.from(await session.takeScreenshot(), "base64"));
      assert.equal((await google.requests()).filter((r) => r.method === "PATCH").length, 0);

      await storeValue(session, `s.persist({ ...s.data, tasks: s.data.tasks.map((t) =>
        t.gcalEventId === "ev-a" ? { ...t, title: "Созвон перенесён" } : t) });`);
      await session.wait(() => storeValue(session,
        "return s.data.tasks.some((t) => t.gcalEventId === 'ev-a' && JSON.parse(t.gcalPushHash)[0] === 'Созвон перенесён');"), 20000,
        "the change was not pushed");
      await session.wait(() => storeValue(session, "return s.saveState === 'idle';"), 15000);
      const patches = (await google.requests()).filter((r) => r.method === "PATCH");
      assert.equal(patches.length, 1);
      assert.equal(patches[0].path, `${EVENTS}/ev-a`);
      assert.equal(patches[0].json.summary, "Созвон перенесён");

      // Deleting a linked task deletes its event (the manage area's delete calls the same two actions).
      await storeValue(session, `const gone = s.data.tasks.find((t) => t.gcalEventId === "ev-b");
        s.deleteGcalEventIfLinked(gone);
        s.persist({ ...s.data, tasks: s.data.tasks.filter((t) => t.id !== gone.id) });`);
      const deleted = async () => (await google.requests()).filter((r) => r.method === "DELETE");
      await session.wait(async () => (await deleted()).length > 0, 20000, "no DELETE");
      assert.deepEqual((await deleted()).map((r) => r.path), [`${EVENTS}/ev-b`]);

      // The service no longer takes the refresh token.
      await google.program("POST", "/token", [{ status: 400, json: { error: "invalid_grant", error_description: "Token has been expired or revoked." } }]);
      assert.equal(await storeValue(session, "return await s.syncFromGoogle();"), null);
      const status = await storeValue(session, "return s.data.settings.gcalStatus;");
      assert.equal(status.kind, "reauth");
      assert.equal(status.why, "Token has been expired or revoked.");
      assert.equal(await invokeValue(session, "gcal_is_connected"), true);
    } finally {
      await program.stop();
    }
  });
});
