// The key controls of one parameter row: previous key, the diamond (or, in
// the layered timeline, the stopwatch) and next key. A composite row acts
// on all its parts at once.
import type { MouseEvent } from "react";
import { t } from "../../../core/texts";
import type { TimelineClip } from "../../../montage/clip";
import { adjacentKey, chainPatches, hasKeyAt, paramKeys, startAnimating, toggleKey, type ClipPatch } from "../../../montage/params/clipparams";
import { rowParts } from "../../../montage/params/expr/rows";
import "./keys.css";

export interface RowKeyWidgetProps {
  clip: TimelineClip;
  /** A parameter id or a composite row id. */
  param: string;
  label: string;
  /** The playhead, timeline seconds. */
  t: number;
  /** The label of the linked source, when the row is a live copy of another. */
  linkedTo?: string | undefined;
  /** The layered-timeline mode: a stopwatch instead of the diamond. */
  stopwatch?: boolean;
  onPatch(patch: ClipPatch): void;
  onSeek(t: number): void;
  /** Opens the key menu at the element. */
  onMenu(anchor: HTMLElement): void;
}

/** The nearest key time before (direction < 0) or after the playhead over every part. */
function nearestKey(clip: TimelineClip, parts: readonly string[], at: number, direction: number): number | undefined {
  let best: number | undefined;
  for (const p of parts) {
    const k = adjacentKey(clip, p, at, direction);
    if (k !== undefined && (best === undefined || (direction < 0 ? k > best : k < best))) best = k;
  }
  return best;
}

/** The diamond's click: removes the frame's key on every part that has one, else sets one on every part. */
export function toggleRowKey(clip: TimelineClip, parts: readonly string[], at: number): ClipPatch {
  const onFrame = parts.some((p) => hasKeyAt(clip, p, at));
  const acted = parts.filter((p) => hasKeyAt(clip, p, at) === onFrame);
  return chainPatches(
    clip,
    acted.map((p) => (cur: TimelineClip) => toggleKey(cur, p, at) ?? {}),
  );
}

export function RowKeyWidget({ clip, param, label, t: at, linkedTo, stopwatch, onPatch, onSeek, onMenu }: RowKeyWidgetProps) {
  const parts = rowParts(clip, param);
  const animated = parts.some((p) => (paramKeys(clip, p)?.length ?? 0) > 0);
  const onFrame = parts.some((p) => hasKeyAt(clip, p, at));
  const prev = nearestKey(clip, parts, at, -1);
  const next = nearestKey(clip, parts, at, 1);
  const linked = linkedTo !== undefined;
  const diamondTip = linked
    ? t("key.linked", { v0: label, v1: linkedTo ? t("ed.with_of", { v0: linkedTo }) : "" })
    : !animated
      ? t("key.start", { v0: label })
      : t(onFrame ? "key.remove" : "key.add", { v0: label });
  const contextMenu = (e: MouseEvent<HTMLElement>) => {
    e.preventDefault();
    onMenu(e.currentTarget);
  };
  const startAll = () =>
    onPatch(chainPatches(clip, parts.map((p) => (cur: TimelineClip) => startAnimating(cur, p, at) ?? {})));
  return (
    <span className="qn-rowkeys" onContextMenu={contextMenu}>
      <button type="button" className="qn-rowkeys-arrow" data-dir="prev" title={t("key.prev", { v0: label })} aria-label={t("key.prev", { v0: label })} disabled={prev === undefined} onClick={() => prev !== undefined && onSeek(prev)}>
        ◂
      </button>
      {stopwatch ? (
        <button
          type="button"
          className="qn-rowkeys-watch"
          data-kf-toggle
          data-on={animated ? "" : undefined}
          disabled={linked}
          title={linked ? diamondTip : animated ? t("key.stopwatch_on", { v0: label }) : t("key.start", { v0: label })}
          aria-label={linked ? diamondTip : animated ? t("key.stopwatch_on", { v0: label }) : t("key.start", { v0: label })}
          onClick={(e) => (animated ? onMenu(e.currentTarget) : startAll())}
        >
          ⏱
        </button>
      ) : (
        <button
          type="button"
          className="qn-rowkeys-diamond"
          data-kf-toggle
          data-filled={onFrame ? "" : undefined}
          disabled={linked}
          title={diamondTip}
          aria-label={diamondTip}
          onClick={() => onPatch(toggleRowKey(clip, parts, at))}
        >
          {onFrame ? "◆" : "◇"}
        </button>
      )}
      <button type="button" className="qn-rowkeys-arrow" data-dir="next" title={t("key.next", { v0: label })} aria-label={t("key.next", { v0: label })} disabled={next === undefined} onClick={() => next !== undefined && onSeek(next)}>
        ▸
      </button>
    </span>
  );
}
