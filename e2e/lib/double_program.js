// A loopback double of an outside service, run as a test program beside the
// program (qn_fake_google, qn_fake_review): started, its first line read
// ({base, ca, host}), called on its control routes, told things on its
// standard input (one line, answered with one line), and stopped.
import { spawn, spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import https from "node:https";
import path from "node:path";
import readline from "node:readline";
import { programPath } from "./session.js";

/** The application's entry of the session keyring, as the program's credential store names it. */
export const APP_SECRET_SERVICE = "com.vestra.kestrixapp";

export async function startDoubleProgram(program, label) {
  const child = spawn(path.join(path.dirname(programPath()), program), [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const nextLine = (what) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the ${label} did not ${what}`)), 15000);
      const ended = (code) => reject(new Error(`the ${label} ended with ${code}`));
      child.once("exit", ended);
      lines.once("line", (line) => {
        clearTimeout(timer);
        child.off("exit", ended);
        resolve(JSON.parse(line));
      });
    });
  const first = await nextLine("start");
  /** One line to the double's standard input; its one-line answer. */
  const tell = (line) => {
    const answer = nextLine(`answer "${line}"`);
    child.stdin.write(`${line}\n`);
    return answer;
  };
  const ca = readFileSync(first.ca);
  const call = (method, route, body) =>
    new Promise((resolve, reject) => {
      const req = https.request(`${first.base}${route}`, { method, ca, timeout: 10000, headers: { "Content-Type": "application/json" } }, (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (piece) => (text += piece));
        res.on("end", () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(text))));
      });
      req.on("timeout", () => req.destroy(new Error(`the ${label} did not answer ${route}`)));
      req.on("error", reject);
      req.end(body === undefined ? undefined : JSON.stringify(body));
    });
  const stop = async () => {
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
  };
  return { first, call, tell, stop };
}

/** Removes the application's keyring entry `account`; nothing there is fine. */
export function clearAppSecret(account) {
  const done = spawnSync("secret-tool", ["clear", "service", APP_SECRET_SERVICE, "account", account], { encoding: "utf8", timeout: 10000 });
  // secret-tool exits 1 without a word when nothing matched.
  const nothingThere = done.status === 1 && !done.stderr.trim();
  if (done.error || (done.status !== 0 && !nothingThere)) {
    throw new Error(`secret-tool clear ${account}: ${done.error?.message ?? (done.stderr.trim() || `exit ${done.status ?? done.signal}`)}`);
  }
}
