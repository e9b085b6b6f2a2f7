// Typed calls of the usage counting. A refusal (no consent, an older native
// side) is never the caller's concern: counting is best effort.
import { invoke } from "../bridge";

export const telemetryApi = {
  note: (feature: string, times?: number) => invoke<null>("telemetry_note", { feature, times: times ?? null }),
  workspace: (name: string) => invoke<null>("telemetry_workspace", { name }),
  collecting: () => invoke<boolean>("telemetry_collecting"),
};

/** Counts one use of a feature; every failure is ignored. */
export function noteFeature(feature: string): void {
  telemetryApi.note(feature).catch(() => undefined);
}

/** Books time from now on to the area `name`; every failure is ignored. */
export function noteWorkspace(name: string): void {
  telemetryApi.workspace(name).catch(() => undefined);
}
