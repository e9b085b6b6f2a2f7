// The reference MCP server from npm (@modelcontextprotocol/server-everything)
// as a real peer on loopback, over its streamable HTTP transport.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { freePort } from "./session.js";

export const referenceScript = path.join(path.dirname(fileURLToPath(import.meta.url)), "../node_modules/@modelcontextprotocol/server-everything/dist/index.js");

async function untilAnswers(url, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    try {
      await fetch(url, { signal: AbortSignal.timeout(500) });
      return;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  throw new Error(`${url} did not answer within ${timeoutMs} ms`);
}

/** The started server's address (without "/mcp") and its stop. */
export async function startReferenceMcp() {
  if (!existsSync(referenceScript)) throw new Error("npm ci in e2e/ installs the reference server");
  const port = await freePort();
  const child = spawn(process.execPath, [referenceScript, "streamableHttp"], { env: { ...process.env, PORT: String(port) }, stdio: "ignore" });
  const url = `http://127.0.0.1:${port}`;
  try {
    await untilAnswers(`${url}/mcp`, 15000);
  } catch (e) {
    child.kill("SIGTERM");
    throw e;
  }
  return { url, stop: () => child.kill("SIGTERM") };
}
