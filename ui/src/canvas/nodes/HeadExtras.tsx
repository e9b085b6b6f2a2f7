// Beside a node's title: a cloud picture model's shape and size, and the
// mute button that takes the node out of the chain while its links stay.
import { genDefaults, genEffectiveOptions, providerById } from "../../assistant";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { kindOf } from "./node";

type Patch = (id: string, patch: Partial<CanvasItem>) => void;

/** "16:9 · 2K" for a cloud picture model node, else "". */
export function shapeBadge(item: CanvasItem): string {
  if (kindOf(item) !== "model") return "";
  const p = providerById(text(item.provider));
  if (!p || p.api !== "agg") return "";
  const e = genEffectiveOptions(genDefaults(p, "generate"), (item.opts && typeof item.opts === "object" ? item.opts : {}) as never);
  return e.shape && e.size ? `${e.shape} · ${e.size}` : "";
}

export function HeadExtras({ item, onPatch }: { item: CanvasItem; onPatch?: Patch | undefined }) {
  const badge = shapeBadge(item);
  const muted = item.mute === true;
  return (
    <>
      {badge && <span className="cv-gencard__badge" data-gen-shape>{badge}</span>}
      {onPatch && (
        <button
          type="button"
          className={`cv-gencard__mute${muted ? " is-on" : ""}`}
          data-gen-mute={muted ? "on" : "off"}
          title={muted ? cvText("node.mute_on") : cvText("node.mute_tip")}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={() => onPatch(item.id, { mute: !muted })}
        >
          {muted ? "🔇" : "🔈"}
        </button>
      )}
    </>
  );
}
