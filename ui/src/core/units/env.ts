// What the work-file code asks of the store without importing it: whether
// the store is read-only and the settings of the document in hand.
import type { Settings } from "../model/types";

export interface UnitEnv {
  readOnly(): boolean;
  settings(): Settings | null;
}

let env: UnitEnv = { readOnly: () => false, settings: () => null };

export function setUnitEnv(next: UnitEnv): void {
  env = next;
}

export const unitEnv = (): UnitEnv => env;
