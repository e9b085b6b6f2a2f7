// @vitest-environment node
// Plans an import of 1,000 small files by path in copy mode and a relink of
// 2,000 missing rows over a fake disk; prints the times and how many native
// calls each made. Figures, not assertions on time: only the counts are checked.
import { expect, it, vi } from "vitest";
import { benchSize } from "../testing/benchSize";
import { count, diskInvoke, fakeDisk, unitDoc } from "./testDisk";

const invoke = vi.fn();
vi.mock("../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: async () => () => undefined }));
const { importPathsFast } = await import("./importPaths");
const { copiesSettled } = await import("./copyQueue");
const { relinkPlan } = await import("../core/media/locate");

const FILES = benchSize(1000, 50);
const MISSING = benchSize(2000, 100);

it(`imports ${FILES} small files by path in copy mode`, async () => {
  const files = Object.fromEntries(Array.from({ length: FILES }, (_, i) => [`/in/f${i}.png`, 1000 + i]));
  const disk = fakeDisk(files, 1e12);
  invoke.mockImplementation(diskInvoke(disk));
  const { store, unit, doc } = unitDoc();
  const started = performance.now();
  const answer = await importPathsFast(unit, Object.keys(files), { store });
  const planned = performance.now() - started;
  await copiesSettled();
  const total = performance.now() - started;
  expect(answer.rows).toHaveLength(FILES);
  expect(doc().media.filter((r) => typeof r.copiedFrom === "string")).toHaveLength(FILES);
  console.log(
    `import of ${FILES} paths — planned ${planned.toFixed(1)} ms, copies done ${total.toFixed(1)} ms; native calls: ` +
      `stamp ${count(disk, "projfs_stamp")}, inside ${count(disk, "qnproject_inside")}, disk_free ${count(disk, "disk_free")}, ` +
      `place ${count(disk, "projfs_place")}, all ${disk.calls.length}`,
  );
}, 120_000);

it(`plans the relink of ${MISSING} missing rows`, async () => {
  const rows = Array.from({ length: MISSING }, (_, i) => ({ id: `m${i}`, extPath: `/old/disk/Film/part${i % 20}/clip${i}.mov` }));
  const moved = Object.fromEntries(rows.map((r) => [String(r.extPath).replace("/old/disk", "/new"), 1]));
  const disk = fakeDisk(moved);
  invoke.mockImplementation(diskInvoke(disk));
  const started = performance.now();
  const plan = await relinkPlan({ id: "x", extPath: "/old/disk/Film/part0/x.mov" }, "/new/Film/part0/x.mov", rows);
  const ms = performance.now() - started;
  expect(plan.found).toBe(MISSING);
  expect(count(disk, "paths_exist")).toBe(1);
  console.log(`relink plan over ${MISSING} missing rows — ${ms.toFixed(1)} ms, native calls ${disk.calls.length}`);
}, 120_000);
