// Layer marks drawn on a clip or a layer bar as small flags: the clip's own
// (bound ones in the accent colour unless coloured) and those of the layers
// inside the composition it plays.
import { translate } from "../../core/texts";
import { markerLabel } from "../../montage/params/markers";
import { timelineTime } from "../../montage/params/cliptime";
import type { TimelineClip } from "../../montage/clip";
import { labelColour } from "./labels";
import type { NestedMark } from "./layerMarks";

const tx = (key: string, vars: Record<string, unknown> = {}) => translate(`editor.tl.${key}`, vars);
const colourOf = (m: { color?: string | null; bind?: readonly string[] | null }) => labelColour(m.color) ?? (m.bind?.length ? "var(--qn-accent)" : undefined);

export function LayerMarkFlags({ clip, zoom, width, nested }: { clip: TimelineClip; zoom: number; width: number; nested?: readonly NestedMark[] | undefined }) {
  const inside = (x: number) => x >= 0 && x <= width;
  return (
    <>
      {(clip.marks ?? []).map((m) => {
        const x = (timelineTime(clip, m.u) - clip.at) * zoom;
        const tip = `${markerLabel(clip, m)}\n${tx("lm_tip2", { v1: m.bind?.length ? tx("lm_stretch") : "" })}`;
        return inside(x) ? <span key={m.id} className="qn-tl__mark" data-mark={m.id} style={{ left: x - 3, background: colourOf(m) }} title={tip} /> : null;
      })}
      {nested?.map((n) => {
        const x = (n.t - clip.at) * zoom;
        return inside(x) ? (
          <span
            key={`${n.clipId}|${n.mark.id}`}
            className="qn-tl__mark qn-tl__mark--nested"
            data-nested-mark={`${n.compId}|${n.clipId}|${n.mark.id}`}
            style={{ left: x - 3, background: colourOf(n.mark) }}
            title={`${tx("lm_nested", { v0: n.label })}\n${tx("lm_nested2")}`}
          />
        ) : null;
      })}
    </>
  );
}
