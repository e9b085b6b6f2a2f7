// The review card when the maker's service cannot be reached, in the real
// window against the loopback double: with the double's port closed the first
// try says there is no connection, offers to try again and shows no code and
// no cool-down; once the double listens again the engine's next poll brings
// the exchange back on by itself, with no page opened by hand. The poll after
// a failure waits out the engine's back-off (10 s for the first) and is due a
// poll period after the failed one: that period is cut from a minute to a few
// seconds here, so the back-off's own step is what the case waits through.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { endReviewRun, forgetAccountKey, startReviewArea, startReviewDouble, windowPage } from "../lib/review_double.js";
import { stretched } from "../lib/session.js";

const KEY = "qk_e2e_service_down_51c2";
const skip = process.env.QN_E2E_NO_KEYRING ? "no test keyring on this session bus" : false;
const SHOTS = process.env.QN_E2E_SHOTS ?? "";
const NOW = Math.floor(Date.now() / 1000);
const PROFILE = {
  code: "QN-D-4",
  name: "Ольга Смирнова",
  email: null,
  requests_enabled: true,
  folder_hint: null,
  limits: { video_bytes: 2147483648, keep_days: 14 },
  server_time: NOW,
};

const CARD = "document.querySelector('[data-fb-status-card]')";

describe("the review card while the service is down", { timeout: stretched(240000), skip }, () => {
  let review;
  let program;
  let data;
  let session;
  let win;
  const { value, waitFor, shot } = windowPage(() => ({ session, win }), SHOTS);

  before(async () => {
    forgetAccountKey();
    review = await startReviewDouble();
    await review.setProfile(PROFILE);
    await review.setInbox({ server_time: NOW, threads: [] });
    // Nothing reaches the double while its port is closed: what it logs later came after.
    await review.clear();
    await review.closePort();
    data = mkdtempSync(path.join(os.tmpdir(), "qn-e2e-down-"));
    ({ program, win } = await startReviewArea(review, data, KEY, { QN_TEST_INBOX_MS: "3000" }));
    session = program.session;
  });

  after(async () => {
    await endReviewRun(program, review, data);
  });

  test("the first try says there is no connection and offers a retry; the service back, one poll brings the exchange on", async () => {
    await waitFor(`${CARD}?.dataset.fbStatusCard === "offline"`, "the card did not tell the service is out of reach", stretched(40000));
    const down = await value(`({ text: ${CARD}.innerText, retry: !!${CARD}.querySelector('[data-fb-retry]'), err: window.__qnTest.fbSnapshot().err })`);
    assert.match(down.err.code, /^net:/);
    assert.match(down.text, /Нет связи с сервером/);
    assert.ok(down.retry, "no retry on the card");
    // Neither a code nor the cool-down's warning on a first failure.
    assert.doesNotMatch(down.text, /net:|http:|no_key|слишком частые попытки|[A-Za-z]{4,}/);
    await shot("service-down-first");

    await review.listenAgain();
    // No page asks again: the engine's own poll is what brings it back.
    await waitFor(`${CARD}?.dataset.fbStatusCard === "on"`, "the exchange did not come back by itself", stretched(90000));
    const asked = (await review.requests()).filter((r) => r.path === "/v1/fb/inbox" || r.path === "/v1/fb/me").map((r) => r.path);
    // One answered poll, then the profile asked again because of it.
    assert.deepEqual(asked.slice(0, 2), ["/v1/fb/inbox", "/v1/fb/me"], JSON.stringify(asked));
    const on = await value(`({ text: ${CARD}.innerText, code: window.__qnTest.fbSnapshot().me?.code })`);
    assert.equal(on.code, PROFILE.code);
    assert.doesNotMatch(on.text, /Нет связи/);
    await shot("service-back");
  });
});
