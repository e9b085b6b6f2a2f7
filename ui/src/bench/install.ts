// The harness's entry point on a benchmark stand: runs the plan that
// QN_BENCH_RUN names and marks its end with "bench-done.txt". It runs a plan
// only in a storage root marked as a stand, because plans remove units, change
// settings and leave engine flags changed.
import { machineApi } from "../core/native/shell";
import { storageApi } from "../core/native/storage";
import { maximize, setFocus, show } from "../core/window";
import { benchStage, benchWrite, isoNow, json, sleep } from "./io";
import { joinPath } from "./media";
import { planRow, SUPPORT_REPORT_FILE, type PlanRow } from "./planTable";

export const STAND_MARKER = ".qn-bench-stand";
export const NOT_A_STAND = "стенд: корень хранилища не стендовый — план не запущен";

export interface WindowAtStart {
  innerW: number;
  innerH: number;
  dpr: number;
}

let windowAtStart: WindowAtStart | null = null;

async function standRoot(): Promise<boolean> {
  const root = await storageApi.getStorageRoot().catch(() => null);
  if (typeof root !== "string" || root === "") return false;
  const found = await storageApi.pathsExist([joinPath(root, STAND_MARKER)]).catch(() => [false]);
  return found[0] === true;
}

const planText = (): Promise<string> => machineApi.benchPlan().then((p) => (typeof p === "string" ? p : ""), () => "");

async function exposeConsole(): Promise<void> {
  const [{ benchDiag }, base, boards, open, board] = await Promise.all([
    import("./measure/diag"),
    import("./plans/base"),
    import("./scenes/boards"),
    import("./scenes/open"),
    import("./measure/board"),
  ]);
  (window as unknown as { __bench: unknown }).__bench = {
    diag: benchDiag,
    runAll: base.runAll,
    runScene: base.runScene,
    makeScene: boards.makeScene,
    applyScene: open.applyScene,
    measureHit: board.measureHit,
  };
}

/** Runs the row; answers the files to write, in order. */
async function runRow(row: PlanRow, plan: string): Promise<[string, string][]> {
  if (row.runner === "diag" || row.runner === "runAll") {
    const { benchCleanup } = await import("./scenes/open");
    let report: unknown;
    if (row.runner === "diag") report = { diag: await (await import("./measure/diag")).benchDiag() };
    else report = await (await import("./plans/base")).runAll(row.filter ?? null);
    benchCleanup();
    await sleep(1200);
    return [[row.file, json(report)]];
  }
  if (row.runner === "runWindow") {
    const result = await (await import("./plans/base")).runWindow(windowAtStart);
    return [
      [row.file, json(result)],
      [SUPPORT_REPORT_FILE, result.report ?? ""],
    ];
  }
  const families = await import("./plans/families");
  return [[row.file, json(await families[row.runner](plan))]];
}

export async function install(): Promise<void> {
  await benchStage("install");
  windowAtStart = { innerW: window.innerWidth, innerH: window.innerHeight, dpr: window.devicePixelRatio };
  if ((await planText()) !== "window") {
    await maximize().catch(() => undefined);
    await show().catch(() => undefined);
    await setFocus().catch(() => undefined);
  }
  await exposeConsole().catch(() => undefined);
  const plan = await planText();
  await benchStage(`plan ${plan === "" ? "—" : plan}`);
  if (plan === "") return;
  if (!(await standRoot())) {
    await benchStage(NOT_A_STAND);
    return;
  }
  await sleep(3000);
  for (const [name, text] of await runRow(planRow(plan), plan)) await benchWrite(name, text);
  await benchWrite("bench-done.txt", isoNow());
}
