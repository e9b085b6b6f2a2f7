// The double of Google's OAuth and Calendar services (the test program
// qn_fake_google beside the program): started for a suite, programmed and
// read through its control routes.
import { spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import readline from "node:readline";
import { programPath } from "./session.js";

export async function startGoogleDouble() {
  const child = spawn(path.join(path.dirname(programPath()), "qn_fake_google"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const first = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error("the Google double did not start")), 15000);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolve(JSON.parse(line));
    });
    child.once("exit", (code) => reject(new Error(`the Google double ended with ${code}`)));
  });
  const ca = readFileSync(first.ca);
  const call = (method, route, body) =>
    new Promise((resolve, reject) => {
      const req = https.request(`${first.base}${route}`, { method, ca, headers: { "Content-Type": "application/json" } }, (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (piece) => (text += piece));
        res.on("end", () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(text))));
      });
      req.on("error", reject);
      req.end(body === undefined ? undefined : JSON.stringify(body));
    });
  return {
    base: first.base,
    caFile: first.ca,
    /** Answers of `method` at `path` (a pattern) in turn, the last repeating: {status, json} or {status, text}. */
    program: (method, route, answers) => call("POST", "/__double/program", { method, path: route, answers }),
    requests: () => call("GET", "/__double/requests"),
    clear: () => call("POST", "/__double/clear"),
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

/**
 * Removes the calendar's sign-in (its tokens and client secret) from the
 * session's keyring, which earlier files of a run share: a token left there
 * is refreshed at the program's start and takes an answer meant for the
 * sign-in.
 */
export function forgetCalendarSignIn() {
  for (const account of ["gcal-tokens", "gcal-client-secret"]) {
    const cleared = clearSecret(account);
    // secret-tool exits 1 without a word when nothing matched: a worker whose
    // earlier files never signed in.
    const nothingThere = cleared.status === 1 && !cleared.stderr.trim();
    if (cleared.error || (cleared.status !== 0 && !nothingThere)) {
      const why = cleared.error?.message ?? (cleared.stderr.trim() || `exit ${cleared.status ?? cleared.signal}`);
      throw new Error(`secret-tool clear ${account}: ${why}`);
    }
  }
}

const clearSecret = (account) =>
  spawnSync("secret-tool", ["clear", "service", "com.vestra.kestrixapp", "account", account], { encoding: "utf8", timeout: 10000 });
