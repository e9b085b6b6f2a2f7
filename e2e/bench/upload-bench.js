// Benchmark of an upload from the page, in the real window: a 1 GiB Blob
// through the interface's uploadMedia (8 MiB raw chunks appended to the
// upload's file, then hashed and placed in the media library), against the
// bare channel in the same run: qn_test_echo fed the same 8 MiB chunks as
// raw bodies. It prints both times and the ratio and checks only that the
// whole payload arrived: a figure, never failing on timing.
//
//   QN_PROGRAM=<program> node bench/upload-bench.js [--mib 1024]
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { storageRoot } from "../lib/documents.js";
import { pageValue, startProgram, waitForBridge } from "../lib/session.js";

const at = process.argv.indexOf("--mib");
const MIB = at > 0 && process.argv[at + 1] ? Number(process.argv[at + 1]) : 1024;

async function main(scratch) {
  const { root, env } = storageRoot(scratch, { "kestrix.json": JSON.stringify({ schemaVersion: 19, tasks: [], notes: [] }) });
  const program = await startProgram({ env });
  try {
    const { session } = program;
    await waitForBridge(session);
    await session.manage().setTimeouts({ script: 900000 });
    // One 8 MiB block, a little different each time it is repeated.
    await pageValue(session, `
      const [mib] = arguments;
      const parts = [];
      const block = new Uint8Array(8 << 20);
      for (let j = 0; j < block.length; j++) block[j] = (j * 7 + (j >> 11)) & 255;
      for (let i = 0; i < mib; i += 8) {
        block[0] = i & 255; block[1] = i >> 8;
        parts.push(block.slice(0, Math.min(8, mib - i) << 20));
      }
      window.__benchBlob = new Blob(parts);
      return window.__benchBlob.size;`, MIB);
    const bare = await pageValue(session, `
      const blob = window.__benchBlob;
      const chunk = 8 << 20;
      const t = performance.now();
      let bytes = 0;
      for (let offset = 0; offset < blob.size; offset += chunk) {
        const body = await blob.slice(offset, offset + chunk).arrayBuffer();
        const res = await fetch("ipc://localhost/qn_test_echo", { method: "POST", body,
          headers: { "Content-Type": "application/octet-stream", "x-upload-id": "bench" } });
        bytes += (await res.json()).value.bodyBytes;
      }
      return { ms: performance.now() - t, bytes };`);
    const upload = await pageValue(session, `
      const t = performance.now();
      const name = await window.__qnTest.uploads.uploadMedia(window.__benchBlob, "bin");
      return { ms: performance.now() - t, name };`);
    const size = MIB * 1024 * 1024;
    assert.equal(bare.bytes, size);
    assert.equal(statSync(path.join(root, "files", "_media", upload.name)).size, size);
    console.log(`upload of ${MIB} MiB through uploadMedia: ${upload.ms.toFixed(0)} ms; ` +
      `bare channel (qn_test_echo, same chunks): ${bare.ms.toFixed(0)} ms; ratio ${(upload.ms / bare.ms).toFixed(2)}`);
  } finally {
    await program.stop();
  }
}

const scratch = mkdtempSync(path.join(os.tmpdir(), "qn-upload-bench-"));
main(scratch)
  .catch((error) => {
    console.error(error);
    process.exitCode = 1;
  })
  .finally(() => rmSync(scratch, { recursive: true, force: true }));
