// The application's engine handling on this machine: the graphics choice
// and probe, the heavy point without the engine, then the engine brought up,
// made to lose its device and to fail a shader, and what it recovered.
// Whatever the flags were, the plan leaves them all off.
import { machineApi } from "../../core/native/shell";
import { diagLines } from "../../core/diagLines";
import { engineHealth, engineState, ensureEngine, injectFault, releaseEngine, resetEngineHealth } from "../../media/engine/bridge";
import { probeGraphics } from "../../media/engine/graphicsProbe";
import { engineModuleReady } from "../../media/viewer/frameRenderer";
import { appStore } from "../../core/store";
import { errorText, isoNow, json, round, sleep, writeQuiet } from "../io";
import { allOff, mergeFlags, readFlags } from "../flags";
import { runHeavyPoint } from "./heavy";

export const GPU12_FILE = "gpu12app-report.json";

type Rec = Record<string, unknown>;

function snapshot(): Rec {
  const s = engineState();
  return { state: s.state, backend: s.backend, report: s.report, health: engineHealth() };
}

/** Polls until `done` or the tries run out; answers the time waited. */
export async function waitUntil(done: () => boolean, tries: number, stepMs: number): Promise<number> {
  const start = performance.now();
  for (let i = 0; i < tries && !done(); i++) await sleep(stepMs);
  return round(performance.now() - start, 1);
}

export async function runGpu12App(plan: string): Promise<Record<string, unknown>> {
  const report: Rec = { at: isoNow(), plan, flagsBefore: readFlags() };
  const save = () => writeQuiet(GPU12_FILE, json(report));
  report.flags = await mergeFlags(allOff(), 500);
  report.choice = await machineApi.gpuChoice().catch((e) => errorText(e));
  report.graphics = await probeGraphics().catch((e) => ({ error: errorText(e) }));
  await save();
  const heavy: unknown[] = [];
  report.heavy = heavy;
  for (let i = 0; i < 2; i++) {
    heavy.push(await runHeavyPoint().catch((e) => ({ error: errorText(e) })));
    await save();
  }
  try {
    report.flagsEngine = await mergeFlags({ enabled: true, render: true, canvas: true, montage: true }, 500);
    await engineModuleReady().catch(() => null);
    const engine: Rec = {};
    report.engine = engine;
    releaseEngine();
    resetEngineHealth();
    await ensureEngine(appStore.getState().data?.settings).catch(() => undefined);
    await waitUntil(() => engineState().state !== "loading", 100, 50);
    engine.up = snapshot();
    await save();
    injectFault("lost", "canvas");
    const lossMs = await waitUntil(() => engineState().state === "ready" && engineHealth().recoveries >= 1, 200, 20);
    engine.afterLoss = { ...snapshot(), ms: lossMs };
    injectFault("shader", "canvas");
    const shaderMs = await waitUntil(() => engineState().state === "ready" && engineState().backend === "webgl2", 250, 20);
    engine.afterShader = { ...snapshot(), ms: shaderMs };
    try {
      engine.diag = diagLines();
      // The action log keeps no readable list of recent entries in the page yet.
      engine.actions = null;
    } catch (error) {
      engine.diagError = errorText(error);
    }
  } catch (error) {
    // A fault the bridge did not absorb is a finding of the plan, not its end.
    report.engineError = errorText(error);
  } finally {
    releaseEngine();
    resetEngineHealth();
    report.flagsAfter = await mergeFlags(allOff()).catch(() => readFlags());
    await save();
  }
  return report;
}
