// The double of the maker's review service (the test program qn_fake_review
// beside the program): started for a suite, scripted and read through its
// control routes. Point the program at it with QN_SERVICE_HOST = `host` and
// QN_SERVICE_CA = `caFile`.
import { spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import readline from "node:readline";
import { programPath } from "./session.js";

export async function startReviewDouble() {
  const child = spawn(path.join(path.dirname(programPath()), "qn_fake_review"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const first = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error("the review double did not start")), 15000);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolve(JSON.parse(line));
    });
    child.once("exit", (code) => reject(new Error(`the review double ended with ${code}`)));
  });
  const ca = readFileSync(first.ca);
  const call = (method, route, body) =>
    new Promise((resolve, reject) => {
      const req = https.request(`${first.base}${route}`, { method, ca, timeout: 10000, headers: { "Content-Type": "application/json" } }, (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (piece) => (text += piece));
        res.on("end", () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(text))));
      });
      req.on("timeout", () => req.destroy(new Error(`the review double did not answer ${route}`)));
      req.on("error", reject);
      req.end(body === undefined ? undefined : JSON.stringify(body));
    });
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
    /** A received item: {kind, id, files: [{file_id, name, text, sha256?}], layout}, listed, served and acknowledged. */
    offerItem: (item) => call("POST", "/__double/item", item),
    /** How many POST …/downloaded requests reached the item. */
    acknowledged: async (kind, id) => (await call("GET", `/__double/item?kind=${kind}&id=${id}`)).acknowledged,
    /** Adds (or replaces) a thread the double knows: {id, direction: "in" | "out", status, kind, title}. */
    addThread: (thread) => call("POST", "/__double/thread", thread),
    /**
     * What sending left on the double: {threads, versions, answers, committed, targets:
     * [{file_id, mime, size, puts, done, length, sha256, headers}]}, sha256 and length of the stored bytes.
     */
    uploads: () => call("GET", "/__double/uploads"),
    async stop() {
      child.stdin.end();
      await new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        const timer = setTimeout(() => {
          child.kill("SIGKILL");
          resolve();
        }, 5000);
        child.once("exit", () => {
          clearTimeout(timer);
          resolve();
        });
      });
    },
  };
}

const keyAttributes = ["service", "com.vestra.kestrixapp", "account", "account-key"];

/** Puts the account key into the session's keyring, where the program fetches it before each review call. */
export function storeAccountKey(key) {
  const done = spawnSync("secret-tool", ["store", "--label=QN account key", ...keyAttributes], { input: key, encoding: "utf8", timeout: 10000 });
  if (done.error || done.status !== 0) throw new Error(`secret-tool store account-key: ${done.error?.message ?? (done.stderr.trim() || `exit ${done.status}`)}`);
}

/** Removes the account key from the session's keyring (nothing there is fine). */
export function forgetAccountKey() {
  const done = spawnSync("secret-tool", ["clear", ...keyAttributes], { encoding: "utf8", timeout: 10000 });
  // secret-tool exits 1 without a word when nothing matched.
  const nothingThere = done.status === 1 && !done.stderr.trim();
  if (done.error || (done.status !== 0 && !nothingThere)) {
    throw new Error(`secret-tool clear account-key: ${done.error?.message ?? (done.stderr.trim() || `exit ${done.status ?? done.signal}`)}`);
  }
}
