// The cost of the command bridge: big writes, and serialising the document.
import { appStore } from "../../core/store";
import { benchWrite, round } from "../io";

const MIB = 1024 * 1024;

export async function measureBridge(): Promise<{ write: { mb: number; ms: number }[]; docMb: number; stringifyMs: number }> {
  const write: { mb: number; ms: number }[] = [];
  for (const mb of [1, 4, 16, 64]) {
    const text = "x".repeat(mb * MIB);
    const start = performance.now();
    await benchWrite("bridge-probe.bin", text);
    write.push({ mb, ms: round(performance.now() - start, 1) });
  }
  const start = performance.now();
  const doc = JSON.stringify(appStore.getState().data ?? null);
  const stringifyMs = round(performance.now() - start, 1);
  return { write, docMb: round(doc.length / MIB, 2), stringifyMs };
}
