// The montage viewer's GPU drawer, loaded on first use.
import type { FrameDesc } from "../../montage/effects/frameDesc";
import type { GpuResult } from "./frameRenderer";
import { requestRepaint } from "./frameRenderer";
import type { MontageViewProps } from "../plan/planMontage";

type Drawer = (desc: FrameDesc, props: MontageViewProps) => GpuResult;

let drawer: Drawer | null = null;
let loading = false;

/** The drawer's answer for a frame; "not-ready: view" until its module is loaded. */
export function montageGpu(desc: FrameDesc, props: MontageViewProps): GpuResult {
  if (drawer) return drawer(desc, props);
  if (!loading) {
    loading = true;
    void import("../plan/planMontage")
      .then((m) => {
        drawer = m.planMontage;
        requestRepaint();
      })
      .catch(() => {
        loading = false;
      });
  }
  return { ok: false, reason: "not-ready: view" };
}

/** Motion blur is described only when the switches are on and the area has no device or fallback trouble. */
export function montageBlur(switches: { mblur: boolean; montage: boolean; render: boolean }, areaReason: string): boolean {
  if (!switches.mblur || !switches.montage || !switches.render) return false;
  return !areaReason.startsWith("no-device") && !areaReason.startsWith("fallback");
}
