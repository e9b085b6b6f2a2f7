// Reads one large stored file through the "asset" protocol from the page and
// the same file with `cat > /dev/null` from a warm page cache, and prints both
// times and their ratio. A figure, not a test: it never fails on timing.
//
//   QN_PROGRAM=<program> node bench/asset-bench.js [--mib 256] [--runs 3]
import { spawnSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { randomFillSync } from "node:crypto";
import { inPage, startProgram, waitForBridge } from "../lib/session.js";

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] ? Number(process.argv[at + 1]) : fallback;
}

const mib = option("mib", 256);
const runs = option("runs", 3);
const bytes = mib * 1024 * 1024;

// Random bytes, so no layer on the way can shortcut the content.
function writeBigFile(file) {
  const block = randomFillSync(Buffer.alloc(4 << 20));
  const fd = openSync(file, "w");
  try {
    for (let done = 0; done < bytes; done += block.length) writeSync(fd, block, 0, Math.min(block.length, bytes - done));
  } finally {
    closeSync(fd);
  }
}

function catMs(file) {
  const started = process.hrtime.bigint();
  const ran = spawnSync("sh", ["-c", 'cat "$1" > /dev/null', "sh", file], { stdio: "inherit" });
  if (ran.status !== 0) throw new Error("cat failed");
  return Number(process.hrtime.bigint() - started) / 1e6;
}

const mbPerS = (ms) => (bytes / 1e6 / (ms / 1000)).toFixed(0);

async function main() {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-asset-bench-"));
  let program;
  try {
    const root = path.join(scratch, "root");
    const config = path.join(scratch, "config", "com.vestra.kestrixapp");
    mkdirSync(root, { recursive: true });
    mkdirSync(config, { recursive: true });
    writeFileSync(path.join(config, "config.json"), JSON.stringify({ storage_root: root }, null, 2));
    const file = path.join(root, "big.bin");
    writeBigFile(file);
    catMs(file);  // warms the page cache

    program = await startProgram({ env: { XDG_CONFIG_HOME: path.join(scratch, "config") } });
    await waitForBridge(program.session);
    const url = `asset://localhost/${encodeURIComponent(file)}`;
    const pageMs = [];
    const plainMs = [];
    for (let i = 0; i < runs; i++) {
      const read = await inPage(program.session, `
        const [url] = arguments;
        const started = performance.now();
        const answer = await fetch(url);
        const reader = answer.body.getReader();
        let got = 0;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          got += value.byteLength;
        }
        return { status: answer.status, got, ms: performance.now() - started };
      `, url);
      if (!read.ok || read.value.status !== 200 || read.value.got !== bytes) {
        throw new Error(`the page read ${JSON.stringify(read)}`);
      }
      pageMs.push(read.value.ms);
      plainMs.push(catMs(file));
    }
    const page = Math.min(...pageMs);
    const plain = Math.min(...plainMs);
    console.log(`asset-bench: ${mib} MiB, best of ${runs}`);
    console.log(`  asset:// from the page   ${page.toFixed(0)} ms  (${mbPerS(page)} MB/s)  runs ${pageMs.map((m) => m.toFixed(0)).join(", ")}`);
    console.log(`  cat > /dev/null (warm)   ${plain.toFixed(0)} ms  (${mbPerS(plain)} MB/s)  runs ${plainMs.map((m) => m.toFixed(0)).join(", ")}`);
    console.log(`  ratio ${(page / plain).toFixed(2)}`);
  } finally {
    await program?.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`asset-bench: ${error.message}`);
  process.exit(1);
});
