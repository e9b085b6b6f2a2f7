// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const stand = vi.hoisted(() => ({ plan: "", marker: true, files: new Map<string, string>(), ops: [] as string[] }));
vi.mock("../core/native/shell", () => ({
  machineApi: {
    benchPlan: async () => stand.plan,
    benchWrite: async (name: string, text: string) => {
      stand.files.set(name, text);
      return `/out/${name}`;
    },
  },
}));
vi.mock("../core/native/storage", () => ({
  storageApi: {
    getStorageRoot: async () => "/stand/root",
    pathsExist: async (paths: string[]) => paths.map((p) => stand.marker && p === "/stand/root/.qn-bench-stand"),
  },
}));
vi.mock("../core/window", () => ({
  maximize: async () => void stand.ops.push("maximize"),
  show: async () => void stand.ops.push("show"),
  setFocus: async () => void stand.ops.push("focus"),
}));
vi.mock("./io", async (real) => ({ ...(await real<typeof import("./io")>()), sleep: async () => undefined }));
vi.mock("./measure/diag", () => ({ benchDiag: async () => ({ webgl2: { available: true } }) }));
const cleanups = vi.hoisted(() => ({ n: 0 }));
vi.mock("./scenes/open", () => ({ benchCleanup: () => void cleanups.n++, applyScene: async () => ({}) }));
vi.mock("./plans/base", () => ({
  runAll: async (filter: string | null) => ({ filter }),
  runScene: async () => ({}),
  runWindow: async () => ({ board: { w: 1, h: 1 }, report: "сеть\nграфика\n" }),
}));
vi.mock("./scenes/boards", () => ({ makeScene: () => ({ v: 2, items: [] }) }));
vi.mock("./measure/board", () => ({ measureHit: () => ({}) }));
vi.mock("./plans/gpu05", () => ({ runGpu05All: async (plan: string) => ({ plan, family: "gpu05" }) }));

const { install, NOT_A_STAND } = await import("./install");

const stages = () => (stand.files.get("bench-stage.txt") ?? "").split("\n").filter((l) => l !== "").map((l) => l.slice(l.indexOf(" ") + 1));

describe("install", () => {
  beforeEach(() => {
    stand.files.clear();
    stand.ops.length = 0;
    stand.marker = true;
    cleanups.n = 0;
    delete (window as { __bench?: unknown }).__bench;
  });

  it("an empty plan writes its two stages, maximises the window and writes no done file", async () => {
    stand.plan = "";
    await install();
    expect(stages().slice(-2)).toEqual(["install", "plan —"]);
    expect(stand.ops).toEqual(["maximize", "show", "focus"]);
    expect(stand.files.has("bench-done.txt")).toBe(false);
    expect(Object.keys((window as unknown as { __bench: object }).__bench).sort()).toEqual(["applyScene", "diag", "makeScene", "measureHit", "runAll", "runScene"]);
  });

  it("a storage root without the stand marker refuses the plan", async () => {
    stand.plan = "all";
    stand.marker = false;
    await install();
    expect(stages().slice(-2)).toEqual(["plan all", NOT_A_STAND]);
    expect([...stand.files.keys()]).toEqual(["bench-stage.txt"]);
    expect(cleanups.n).toBe(0);
  });

  it("diag writes its report and then the done file, after clean-up", async () => {
    stand.plan = "diag";
    await install();
    expect(JSON.parse(stand.files.get("bench-report.json")!)).toEqual({ diag: { webgl2: { available: true } } });
    expect([...stand.files.keys()].slice(-2)).toEqual(["bench-report.json", "bench-done.txt"]);
    expect(cleanups.n).toBe(1);
  });

  it("the window plan keeps the window as it is and writes the support text", async () => {
    stand.plan = "window";
    await install();
    expect(stand.ops).toEqual([]);
    expect(stand.files.get("support-report.txt")).toBe("сеть\nграфика\n");
    expect(JSON.parse(stand.files.get("window-report.json")!).board).toEqual({ w: 1, h: 1 });
  });

  it("gpu09x goes to the base benchmark with itself as the filter; a family's report goes to its file", async () => {
    stand.plan = "gpu09x";
    await install();
    expect(JSON.parse(stand.files.get("bench-report.json")!)).toEqual({ filter: "gpu09x" });
    stand.plan = "gpu05";
    await install();
    expect(JSON.parse(stand.files.get("gpu05-report.json")!)).toEqual({ plan: "gpu05", family: "gpu05" });
    expect(stand.files.has("bench-done.txt")).toBe(true);
  });
});
