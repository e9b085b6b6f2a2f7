import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { parityCases, parityInput } from "../../media/fx/parity";
import type { ClipObject } from "../timeline/clip";
import { effectRegistry } from "./registry";

const hasFfmpeg = spawnSync("ffmpeg", ["-version"]).status === 0;
const [W, H] = [32, 18];

describe("the registry's encoder filter texts", () => {
  it.skipIf(!hasFfmpeg)("run on the system encoder over an RGBA picture with soft alpha, for every parameter case of the parity run", () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "qn-filters-"));
    try {
      writeFileSync(path.join(dir, "in"), parityInput("soft", W, H).data);
      const broken: string[] = [];
      for (const def of effectRegistry()) {
        const type = def.type;
        if (!def.ffmpeg || def.audio) continue;
        for (const params of parityCases(type)) {
          const text = def.ffmpeg({ ...params, type, on: true } as ClipObject, { tag: "t", w: W, h: H, export: true });
          if (!text) continue;
          const run = spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", `${W}x${H}`, "-i", path.join(dir, "in"),
            "-vf", text, "-frames:v", "1", "-f", "null", "-"], { encoding: "utf8" });
          if (run.status !== 0) broken.push(`${type}: ${text}: ${run.stderr.split("\n")[0]}`);
        }
      }
      expect(broken).toEqual([]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 60000);

  // The noise filter overwrites a per-plane seed (c0_seed) with its default: a text that names one gets the
  // default grain, not the seed the GPU pass draws. Another seed in either noise text must give another grain.
  it.skipIf(!hasFfmpeg)("seed the grain of both noise forms through an option the encoder reads", () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "qn-noise-"));
    try {
      writeFileSync(path.join(dir, "in"), parityInput("gradient", W, H).data);
      const run = (text: string) =>
        spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", `${W}x${H}`, "-i", path.join(dir, "in"),
          "-vf", text, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"]).stdout.toString("base64");
      const noise = effectRegistry().find((d) => d.type === "noise")!;
      for (const color of [false, true]) {
        const text = noise.ffmpeg!({ type: "noise", on: true, amount: 0.2, color } as ClipObject, { tag: "t", w: W, h: H, export: true })!;
        const reseeded = text.replace(/_seed=(\d+)/, (_, n: string) => `_seed=${Number(n) + 1}`);
        expect(reseeded).not.toBe(text);
        expect(run(text)).not.toBe(run(reseeded));
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  // The spill amount scales how far the key's channel comes down towards the mean of the other two.
  it.skipIf(!hasFfmpeg)("suppress spill by the amount, towards the mean of the two other channels", () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "qn-despill-"));
    try {
      const input = parityInput("gradient", W, H).data;
      writeFileSync(path.join(dir, "in"), input);
      const key = effectRegistry().find((d) => d.type === "key")!;
      for (const [color, c, others] of [["#00b140", 1, [0, 2]], ["#2040ff", 2, [0, 1]], ["#b53d31", 0, [1, 2]]] as const)
        for (const spill of [0.25, 1]) {
          const text = key.ffmpeg!({ type: "key", on: true, color, spill } as ClipObject, { tag: "t", w: W, h: H, export: true })!;
          // The picture's own branch of the graph, from the keyer's split to the alpha merge.
          const despill = /.*\[ta\](.*)format=rgba\[tp\]/.exec(text)![1]!.replace(/,$/, "");
          const out = spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", `${W}x${H}`, "-i", path.join(dir, "in"),
            "-vf", despill, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"]).stdout;
          let worst = 0;
          for (let i = 0; i < W * H * 4; i += 4) {
            const v = input[i + c]!;
            const mean = (input[i + others[0]]! + input[i + others[1]]!) / 2;
            worst = Math.max(worst, Math.abs(out[i + c]! - (v - spill * Math.max(0, v - mean))));
          }
          expect(worst, `${color} ${spill}: ${despill}`).toBeLessThanOrEqual(1);
        }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
