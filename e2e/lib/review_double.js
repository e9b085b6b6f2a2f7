// The double of the maker's review service (the test program qn_fake_review
// beside the program): started for a suite, scripted and read through its
// control routes. Point the program at it with QN_SERVICE_HOST = `host` and
// QN_SERVICE_CA = `caFile`.
import { spawnSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { APP_SECRET_SERVICE, clearAppSecret, startDoubleProgram } from "./double_program.js";
import { pageValue, screenshot, startProgram, storageWith, stretched, waitForBridge } from "./session.js";
import { unitsDocument } from "./units.js";
import { findWindow, until, xdotool } from "./x11.js";

export async function startReviewDouble() {
  const { first, call, tell, stop } = await startDoubleProgram("qn_fake_review", "review double");
  const told = async (line) => {
    const answer = await tell(line);
    if (!answer.ok) throw new Error(`the review double could not ${line}`);
  };
  return {
    base: first.base,
    host: first.host,
    caFile: first.ca,
    /**
     * Answers `method` at `route` (a pattern) ahead of the double's own routes:
     * {status, json} or {status, text, type}, with `once`, `delay_ms`, `drop`.
     */
    script: (method, route, reply) => call("POST", "/__double/script", { method, path: route, ...reply }),
    /** The profile that GET /v1/fb/me answers from now on. */
    setProfile: (profile) => call("POST", "/__double/me", profile),
    /** Requests so far: [{method, path, query: [[name, value]], headers, body, json}]. */
    requests: () => call("GET", "/__double/requests"),
    clear: () => call("POST", "/__double/clear"),
    /** A received item: {kind, id, files: [{file_id, name, text or from (a file's path), sha256?, mime?, role?}], layout}, listed, served and acknowledged. */
    offerItem: (item) => call("POST", "/__double/item", item),
    /** How many POST …/downloaded requests reached the item. */
    acknowledged: async (kind, id) => (await call("GET", `/__double/item?kind=${kind}&id=${id}`)).acknowledged,
    /** What GET /v1/fb/inbox answers: {server_time, threads, live}; with `live` the double's own threads follow. */
    setInbox: (inbox) => call("POST", "/__double/inbox", inbox),
    /** Adds (or replaces) a share link: {id, side: "send_to" | "accept_from", code, name, status, until}. */
    addLink: (link) => call("POST", "/__double/link", link),
    /** A message of the other side in a thread: answers its id. */
    addMessage: async (threadId, text) => (await call("POST", "/__double/message", { thread_id: threadId, text })).id,
    /** The other side's reaction on a message (null clears it). */
    react: (messageId, emoji) => call("POST", "/__double/react", { message_id: messageId, emoji }),
    /** The messages the double holds: [{id, thread_id, from, text, deleted, reactions}]. */
    messages: () => call("GET", "/__double/messages"),
    /** Adds (or replaces) a thread the double knows: {id, direction: "in" | "out", status, kind, title}. */
    addThread: (thread) => call("POST", "/__double/thread", thread),
    /**
     * What sending left on the double: {threads, versions, answers, committed, targets:
     * [{file_id, mime, size, puts, done, length, sha256, headers}]}, sha256 and length of the stored bytes.
     */
    uploads: () => call("GET", "/__double/uploads"),
    /** Every storage PUT's answer waits `ms` from now on (0: answered at once). */
    holdUploads: (ms) => call("POST", "/__double/hold", { put_ms: ms }),
    /** Closes the double's port: the service is out of reach until listenAgain(). */
    closePort: () => told("close"),
    /** Listens on the same port again, under the same authority. */
    listenAgain: () => told("listen"),
    stop,
  };
}

const keyAttributes = ["service", APP_SECRET_SERVICE, "account", "account-key"];

/** Puts the account key into the session's keyring, where the program fetches it before each review call. */
export function storeAccountKey(key) {
  const done = spawnSync("secret-tool", ["store", "--label=QN account key", ...keyAttributes], { input: key, encoding: "utf8", timeout: 10000 });
  if (done.error || done.status !== 0) throw new Error(`secret-tool store account-key: ${done.error?.message ?? (done.stderr.trim() || `exit ${done.status}`)}`);
}

/** Removes the account key from the session's keyring (nothing there is fine). */
export function forgetAccountKey() {
  clearAppSecret("account-key");
}

/**
 * Invokes `cmd` from the page with a listener on "fb-event" around it and waits up to `waitMs`
 * for an event of `type`: {answer, events}. A refusal of the command throws.
 */
export const invokeHearing = (session, cmd, args, type, waitMs = 5000) =>
  pageValue(session, `
    const events = [];
    const stop = await window.__qnTest.listen("fb-event", (e) => events.push(e.payload));
    try {
      const answer = await window.__qnTest.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});
      for (let i = 0; i < ${Math.ceil(waitMs / 50)} && !events.some((e) => e.type === ${JSON.stringify(type)}); i += 1) {
        await new Promise((r) => setTimeout(r, 50));
      }
      return { answer, events };
    } finally {
      stop();
    }`);

/**
 * What the review suites in the window do with the page: read an expression,
 * run a body, click an element from the page, wait for an expression to hold,
 * take a screenshot into `shots` (none without), and give a field the caret
 * with the window focused. `get` answers {session, win} of the running program.
 */
export function windowPage(get, shots) {
  const value = (expr) => get().session.executeScript(`return ${expr};`);
  const page = (body) => pageValue(get().session, body);
  const click = (sel) => page(`const e = document.querySelector(${JSON.stringify(sel)}); if (!e) throw new Error("no " + ${JSON.stringify(sel)}); e.click(); return true;`);
  const waitFor = (expr, what, ms = stretched(20000)) => until(() => value(expr), what, ms);
  const shot = async (name) => {
    if (!shots) return;
    mkdirSync(shots, { recursive: true });
    await screenshot(shots, name);
  };
  const focusField = async (sel) => {
    const { win } = get();
    xdotool("windowactivate", "--sync", win);
    await until(() => xdotool("getactivewindow") === win, "the window did not take the focus");
    await page(`document.querySelector(${JSON.stringify(sel)}).focus(); return true;`);
    await waitFor(`document.activeElement?.matches(${JSON.stringify(sel)}) ?? false`, `${sel} did not take the caret`);
  };
  return { value, page, click, waitFor, shot, focusField };
}

/** The environment of a program that talks to the double `review`: the document `store`, its data under `data`. */
export const reviewEnv = (review, data, store) => ({
  ...store.env,
  XDG_DATA_HOME: path.join(data, "app"),
  QN_SERVICE_HOST: review.host,
  QN_SERVICE_CA: review.caFile,
});

/** Ends a run on the double: the program, the double, the stored key and the data folder. */
export async function endReviewRun(program, review, data) {
  await program?.stop();
  await review?.stop();
  forgetAccountKey();
  if (data) rmSync(data, { recursive: true, force: true });
}

/**
 * The program in the review area without a task, on the double with `key` stored and its data under `data`:
 * the card there holds the exchange's status, with `env` added to the program's environment.
 * Gives the program and its main window.
 */
export async function startReviewArea(review, data, key, env = {}) {
  const doc = unitsDocument([], { active: null, area: "review", settings: { workspacesEnabled: { review: true } } });
  const store = storageWith(path.join(data, "store"), doc);
  storeAccountKey(key);
  const program = await startProgram({ env: { ...reviewEnv(review, data, store), ...env } });
  await waitForBridge(program.session);
  return { program, win: await findWindow(program.pid(), "QN Veduzade") };
}
