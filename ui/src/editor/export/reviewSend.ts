// A composition as the content of a review send: its size and length, and
// the snapshot the native side renders, the nested compositions first (each
// referred to by "fbnested:" and its id), then the composition itself with
// the settings of the send's transcode plan.
import type { MontageProject } from "../../montage";
import { buildExport } from "../../montage/export/flatten";
import { exportLength, exportSpec, reviewNestedSpecOpts } from "../../montage/export/spec";
import { encoderSettings, type MontageContent, type Plan } from "../../review";
import { compView, nestedOrder } from "./nested";

export const NESTED_REF = "fbnested:";

/** The send content of one composition, or null when the project has no such composition. */
export function montageSendContent(project: MontageProject, compId: string, rememberLink?: (linkId: number) => void): MontageContent | null {
  const view = compView(project, compId);
  if (!view) return null;
  return {
    kind: "montage",
    w: view.w,
    h: view.h,
    dur: exportLength(view),
    ...(rememberLink ? { rememberLink } : {}),
    async snapshot(plan: Plan) {
      const { order } = nestedOrder(project, compId);
      const refs = Object.fromEntries(order.map((id) => [id, NESTED_REF + id]));
      const nested = [];
      for (const id of order) {
        const v = compView(project, id);
        if (!v) continue;
        const built = await buildExport(v, { nested: refs });
        nested.push({ comp: id, spec: exportSpec(v, reviewNestedSpecOpts()), clips: built.clips, adjust: built.adjust });
      }
      const built = await buildExport(view, { nested: refs });
      if (built.clips.length === 0) throw { code: "montage_empty", data: {} };
      return { spec: exportSpec(view, encoderSettings(plan)), clips: built.clips, adjust: built.adjust, nested };
    },
  };
}
