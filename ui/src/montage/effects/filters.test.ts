// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { parityCases, parityInput } from "../../media/fx/parity";
import type { ClipObject } from "../clip";
import { effectRegistry } from "./registry";

const hasFfmpeg = spawnSync("ffmpeg", ["-version"]).status === 0;
const [W, H] = [32, 18];
const INPUTS = ["soft", "gradient"] as const;
type Input = (typeof INPUTS)[number];

interface Job {
  input: Input;
  text: string;
  /** Keep the filtered frame as RGBA; otherwise the frame only has to pass through. */
  keep: boolean;
}
interface Outcome {
  status: number | null;
  error: string;
  frame: Buffer | null;
}

// One encoder process for every job: each job is its own output with its own
// filter text, so the processes started do not grow with the cases. A run that
// fails is split into one run per job, so a failure still names its filter text.
function runJobs(dir: string, jobs: Job[]): Outcome[] {
  // One thread per graph: the frames are tiny, and fifty outputs each starting
  // a pool of threads spend more time on those than on filtering.
  const head = ["-nostdin", "-v", "error", "-filter_threads", "1", "-threads", "1"];
  for (const input of INPUTS) head.push("-f", "rawvideo", "-pix_fmt", "rgba", "-s", `${W}x${H}`, "-i", path.join(dir, input));
  const outputOf = (job: Job, n: number) => [
    "-map", `${INPUTS.indexOf(job.input)}:v`, "-vf", job.text, "-frames:v", "1",
    ...(job.keep ? ["-f", "rawvideo", "-pix_fmt", "rgba", "-y", path.join(dir, `out${n}`)] : ["-f", "null", "-"]),
  ];
  const run = (picked: number[]) => {
    const r = spawnSync("ffmpeg", [...head, ...picked.flatMap((n) => outputOf(jobs[n]!, n))], { encoding: "utf8", timeout: 60_000 });
    return { status: r.status, error: r.error ? String(r.error) : r.stderr.split("\n")[0]! };
  };
  const frameOf = (n: number) => (jobs[n]!.keep ? readFileSync(path.join(dir, `out${n}`)) : null);
  const all = jobs.map((_, n) => n);
  const together = run(all);
  if (together.status === 0 && together.error === "") return all.map((n) => ({ ...together, frame: frameOf(n) }));
  return all.map((n) => {
    const alone = run([n]);
    return { ...alone, frame: alone.status === 0 ? frameOf(n) : null };
  });
}

// Every filter text that the registry makes for the parity run's parameter cases.
const parity = effectRegistry().flatMap((def) => {
  const type = def.type;
  if (!def.ffmpeg || def.audio) return [];
  return parityCases(type).flatMap((params, n) => {
    const text = def.ffmpeg!({ ...params, type, on: true } as ClipObject, { tag: "t", w: W, h: H, export: true });
    return text ? [{ name: `${type} #${n}`, text }] : [];
  });
});

// The noise filter overwrites a per-plane seed (c0_seed) with its default: a text that names one gets the
// default grain, not the seed the GPU pass draws. Another seed in either noise text must give another grain.
const noise = [false, true].map((color) => {
  const def = effectRegistry().find((d) => d.type === "noise")!;
  const text = def.ffmpeg!({ type: "noise", on: true, amount: 0.2, color } as ClipObject, { tag: "t", w: W, h: H, export: true })!;
  return { color, text, reseeded: text.replace(/_seed=(\d+)/, (_, n: string) => `_seed=${Number(n) + 1}`) };
});

// The spill amount scales how far the key's channel comes down towards the mean of the other two.
const despill = ([["#00b140", 1, [0, 2]], ["#2040ff", 2, [0, 1]], ["#b53d31", 0, [1, 2]]] as const).flatMap(([color, c, others]) =>
  [0.25, 1].map((spill) => {
    const key = effectRegistry().find((d) => d.type === "key")!;
    const text = key.ffmpeg!({ type: "key", on: true, color, spill } as ClipObject, { tag: "t", w: W, h: H, export: true })!;
    // The picture's own branch of the graph, from the keyer's split to the alpha merge.
    const branch = /.*\[ta\](.*)format=rgba\[tp\]/.exec(text)![1]!.replace(/,$/, "");
    return { color, c, others, spill, branch };
  }),
);

const jobs: Job[] = [
  ...parity.map((p): Job => ({ input: "soft", text: p.text, keep: false })),
  ...noise.flatMap((n): Job[] => [n.text, n.reseeded].map((text) => ({ input: "gradient", text, keep: true }))),
  ...despill.map((d): Job => ({ input: "gradient", text: d.branch, keep: true })),
];
const at = { parity: 0, noise: parity.length, despill: parity.length + noise.length * 2 };
let outcomes: Outcome[] = [];
let dir = "";

beforeAll(() => {
  if (!hasFfmpeg) return;
  dir = mkdtempSync(path.join(os.tmpdir(), "qn-filters-"));
  for (const input of INPUTS) writeFileSync(path.join(dir, input), parityInput(input, W, H).data);
  outcomes = runJobs(dir, jobs);
}, 60_000);
afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe.skipIf(!hasFfmpeg)("the registry's encoder filter texts", () => {
  describe("run on the system encoder over an RGBA picture with soft alpha, for every parameter case of the parity run", () => {
    it.each(parity.map((p, n) => ({ ...p, n })))("$name", ({ text, n }) => {
      const o = outcomes[at.parity + n]!;
      expect(o.status, `${text}: ${o.error}`).toBe(0);
    });
  });

  it.each(noise.map((x, n) => ({ ...x, n })))("seed the grain of both noise forms through an option the encoder reads (colour $color)", ({ text, reseeded, n }) => {
    expect(reseeded).not.toBe(text);
    const [a, b] = [outcomes[at.noise + 2 * n]!, outcomes[at.noise + 2 * n + 1]!];
    expect([a.status, b.status], `${a.error} ${b.error}`).toEqual([0, 0]);
    expect(a.frame!.toString("base64")).not.toBe(b.frame!.toString("base64"));
  });

  it.each(despill.map((x, n) => ({ ...x, n })))("suppress spill by the amount, towards the mean of the two other channels ($color, $spill)", ({ c, others, spill, branch, n }) => {
    const input = parityInput("gradient", W, H).data;
    const o = outcomes[at.despill + n]!;
    expect(o.status, `${branch}: ${o.error}`).toBe(0);
    const out = o.frame!;
    let worst = 0;
    for (let i = 0; i < W * H * 4; i += 4) {
      const v = input[i + c]!;
      const mean = (input[i + others[0]]! + input[i + others[1]]!) / 2;
      worst = Math.max(worst, Math.abs(out[i + c]! - (v - spill * Math.max(0, v - mean))));
    }
    expect(worst, `${spill}: ${branch}`).toBeLessThanOrEqual(1);
  });
});
