// Keeps the task work units in memory few: on every change of the document,
// units no tab shows and the least recently used ones beyond the limit are
// put to sleep, and the unit of the active tab is woken. One pass at a time.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t, translate } from "../../core/texts";
import {
  activeUnitId,
  evictionOrder,
  overLimit,
  setActiveCacheOwner,
  sleepUnit,
  touchUnit,
  wakeUnit,
  type UnitOps,
  type UnitResult,
} from "../../core/units/sleep";
import { isAsleep } from "../../core/units/pack";
import { hasRootAndFile } from "../../core/units/homes";
import { endWakeProgress, setWakeStage, startWakeProgress } from "../../core/units/wakeProgress";
import { rootNote, showOpening } from "../gates/status";
import { observable, type Observable } from "../../core/store/observable";

/** Units whose last wake failed, with the reason: the area shows it instead of a card that waits forever. */
export const failedWakes: Observable<{ byId: Readonly<Record<string, string>> }> = observable<{ byId: Readonly<Record<string, string>> }>({ byId: {} });

function noteWake(id: string, why: string | null): void {
  const { byId } = failedWakes.getState();
  if (why === null && !(id in byId)) return;
  const next = { ...byId };
  if (why === null) delete next[id];
  else next[id] = why;
  failedWakes.setState({ byId: next });
}

export interface GateDeps extends UnitOps {
  sleep?: (id: string, ops: UnitOps) => Promise<UnitResult>;
  wake?: (id: string, ops: UnitOps) => Promise<UnitResult>;
  note?: (text: string) => void;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const nameOf = (u: Rec | undefined): string => text(u?.name) || t("kind.task_title");

export interface UnitGate {
  /** Runs a pass for the document as it is now; answers when the pass (or the one running) ends. */
  check(): Promise<void>;
  /** Units that failed to sleep in this run. */
  failed(): ReadonlySet<string>;
}

interface Plan {
  active: string | null;
  sleep: string[];
  wake: boolean;
}

function planFor(doc: KestrixDocument, failed: ReadonlySet<string>): Plan {
  const active = activeUnitId(doc);
  const inTabs = new Set(doc.workspaces.docs.tabs.filter((x) => x.kind === "unit").map((x) => x.objectId));
  const untabbed = doc.units
    .filter((u) => !isAsleep(u) && hasRootAndFile(u) && !inTabs.has(text(u.id)) && !failed.has(text(u.id)))
    .map((u) => text(u.id));
  const sleep = [...untabbed];
  if (active) {
    const rest = doc.units.filter((u) => !untabbed.includes(text(u.id)));
    const n = overLimit(rest, doc.settings, active);
    const candidates = evictionOrder(rest, active).filter((u) => hasRootAndFile(u) && !failed.has(text(u.id)));
    sleep.push(...candidates.slice(0, n).map((u) => text(u.id)));
  }
  const activeUnit = active ? doc.units.find((u) => u.id === active) : undefined;
  return { active, sleep, wake: !!activeUnit && isAsleep(activeUnit) };
}

export function createUnitGate(deps: GateDeps): UnitGate {
  const failedSleep = new Set<string>();
  let running: Promise<void> | null = null;
  let again = false;
  const note = deps.note ?? rootNote;
  const sleep = deps.sleep ?? sleepUnit;
  const wake = deps.wake ?? wakeUnit;

  const pass = async (): Promise<void> => {
    const doc = deps.getDoc();
    if (!doc) return;
    const plan = planFor(doc, failedSleep);
    setActiveCacheOwner(plan.active);
    if (plan.sleep.length === 0 && !plan.wake) {
      if (plan.active) touchUnit(plan.active);
      return;
    }
    const activeUnit = doc.units.find((u) => u.id === plan.active);
    if (plan.wake && plan.active) {
      showOpening(nameOf(activeUnit));
      startWakeProgress(plan.active, nameOf(activeUnit));
    }
    try {
      for (const id of plan.sleep) {
        const unit = deps.getDoc()?.units.find((u) => u.id === id);
        if (plan.wake) setWakeStage("sleep", 0, { victim: nameOf(unit) });
        const result = await sleep(id, deps);
        if (!result.ok) {
          failedSleep.add(id);
          note(translate("gate.stayed_active", { v0: nameOf(unit), v1: result.why ?? "" }));
        }
      }
      if (plan.active) {
        if (plan.wake) {
          const result = await wake(plan.active, deps);
          noteWake(plan.active, result.ok ? null : (result.why ?? ""));
          if (!result.ok) note(translate("gate.did_not_open", { v0: nameOf(activeUnit), v1: result.why ?? "" }));
        } else touchUnit(plan.active);
      }
    } finally {
      if (plan.wake) {
        endWakeProgress();
        showOpening(null);
      }
    }
  };

  const check = (): Promise<void> => {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      try {
        do {
          again = false;
          await pass();
        } while (again);
      } catch (e) {
        console.warn("unit gate pass failed", e);
      } finally {
        running = null;
      }
    })();
    return running;
  };

  return { check, failed: () => failedSleep };
}
