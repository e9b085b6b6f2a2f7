// The track heads of cut mode: tag, name, switches, delete, reorder grip,
// the height handle and the tint of a label shared by all its clips.
import { memo, useMemo, useState } from "react";
import { translate, useLanguage } from "../../core/texts";
import { deleteTrack, moveTrack, patchTrack, type TimelineTrack } from "../../montage";
import type { TimelineClip } from "../../montage/clip";
import { runOp, toggleKeyRows } from "./actions";
import { TRACK_TYPE } from "./drops";
import { dragLaneHeight, rowVisible } from "./geometry";
import type { CutLayout } from "./layout";
import { labelColour } from "./labels";
import { toggleSolo } from "./selection";
import type { TimelineView } from "./view";

const tx = (key: string) => translate(`editor.tl.${key}`);

function tint(clips: readonly TimelineClip[], track: TimelineTrack): string | undefined {
  const own = clips.filter((c) => c.trackId === track.id);
  if (!own.length) return undefined;
  const first = own[0]!.color;
  if (first && own.every((c) => c.color === first)) return labelColour(first) ?? undefined;
  if (track.kind === "video" && own.every((c) => c.gen?.type === "text")) return "var(--qn-tl-title, #8a6fd0)";
  return undefined;
}

const NONE: readonly string[] = [];

interface HeadProps {
  v: TimelineView;
  track: TimelineTrack;
  tag: string;
  height: number;
  colour: string | undefined;
  animatedClips: readonly string[];
}

// A head is drawn again when its track or what it shows of the others changes, not on each step of the view.
const Head = memo(
  HeadView,
  (a, b) => a.track === b.track && a.tag === b.tag && a.height === b.height && a.colour === b.colour && a.animatedClips === b.animatedClips && a.v.page === b.v.page && a.v.tl.tracks === b.v.tl.tracks,
);

function HeadView({ v, track, tag, height, colour, animatedClips }: HeadProps) {
  useLanguage();
  const { page, tl } = v;
  const [naming, setNaming] = useState<string | null>(null);
  const patch = (fields: Partial<TimelineTrack>) => runOp(page, (x) => patchTrack(x, track.id, fields));
  const many = tl.tracks.filter((t) => t.kind === track.kind).length > 1;
  const toggle = (on: boolean, label: string, attr: string, run: () => void, text: string) => (
    <button type="button" className={`qn-tl__hbtn${on ? " qn-tl__hbtn--on" : ""}`} title={label} data-head-btn={attr} aria-pressed={on} onClick={run}>
      {text}
    </button>
  );
  const heightDrag = (e: React.PointerEvent) => {
    e.preventDefault();
    const y0 = e.clientY;
    // The head is not drawn again for every edit of the clips: the drag starts from the timeline as it is.
    const base = page.session.timeline();
    const move = (ev: PointerEvent) => page.session.commit(patchTrack(base, track.id, { h: dragLaneHeight(height + ev.clientY - y0) }).tl, { live: true });
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      page.session.commit(patchTrack(base, track.id, { h: dragLaneHeight(height + ev.clientY - y0) }).tl);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <div
      className="qn-tl__head"
      data-head={track.id}
      style={{ height, ...(colour ? { boxShadow: `inset 3px 0 0 ${colour}` } : {}) }}
      onDragOver={(e) => e.dataTransfer.types.includes(TRACK_TYPE) && e.preventDefault()}
      onDrop={(e) => {
        const id = e.dataTransfer.getData(TRACK_TYPE);
        if (id && id !== track.id) runOp(page, (x) => moveTrack(x, id, track.id, track.kind === "video"));
      }}
    >
      <span className="qn-tl__grip" draggable title={tx("head.grip")} onDragStart={(e) => e.dataTransfer.setData(TRACK_TYPE, track.id)}>
        ⋮⋮
      </span>
      <span className="qn-tl__tag">{tag}</span>
      {naming !== null ? (
        <input
          className="qn-tl__rename"
          autoFocus
          value={naming}
          onChange={(e) => setNaming(e.target.value)}
          onBlur={() => setNaming(null)}
          onKeyDown={(e) => {
            if (e.key === "Enter") (naming.trim() && patch({ name: naming.trim() }), setNaming(null));
            if (e.key === "Escape") setNaming(null);
          }}
        />
      ) : (
        <span className="qn-tl__tname" onDoubleClick={() => setNaming(track.name)}>
          {track.name}
        </span>
      )}
      <span className="qn-tl__hbtns">
        {animatedClips.length > 0 && (
          <button type="button" className="qn-tl__hbtn qn-tl__hbtn--keys" title={tx("head.keys")} data-head-btn="keys" onClick={() => toggleKeyRows(page, animatedClips)}>
            ◆{animatedClips.length}
          </button>
        )}
        {track.kind === "video"
          ? toggle(track.hidden, tx("head.hide"), "hide", () => patch({ hidden: !track.hidden }), "◉")
          : toggle(track.muted, tx("head.mute"), "mute", () => patch({ muted: !track.muted }), "M")}
        {toggle(track.solo, tx("head.solo"), "solo", () => runOp(page, (x) => toggleSolo(x, track.id)), "S")}
        {toggle(track.locked, tx("head.lock"), "lock", () => patch({ locked: !track.locked }), "🔒")}
        {many && (
          <button type="button" className="qn-tl__hbtn qn-tl__hbtn--del" title={tx("head.delete")} data-head-btn="delete" onClick={() => runOp(page, (x) => deleteTrack(x, track.id))}>
            ×
          </button>
        )}
      </span>
      <span className="qn-tl__hgrip" title={tx("head.height")} onPointerDown={heightDrag} onDoubleClick={() => patch({ h: null })} />
    </div>
  );
}

export function TrackHeads({ v, layout }: { v: TimelineView; layout: CutLayout }) {
  const clips = v.tl.clips;
  const tints = useMemo(() => new Map(v.tl.tracks.map((t) => [t.id, tint(clips, t)])), [clips, v.tl.tracks]);
  // The heads draw again on every scroll step: what they read of all the clips is judged once per change of the clips.
  const animated = useMemo(() => {
    const out = new Map<string, string[]>();
    for (const c of clips) {
      if (!Object.values(c.kf ?? {}).some((k) => k && k.length > 0)) continue;
      const list = out.get(c.trackId!);
      if (list) list.push(c.id);
      else out.set(c.trackId!, [c.id]);
    }
    return out;
  }, [clips]);
  return (
    <div className="qn-tl__heads-rows" style={{ transform: `translateY(${-v.scrollY}px)`, height: layout.height }}>
      {layout.rows.map((r) =>
        !rowVisible(r, v.scrollY, v.height) ? null : r.kind === "keys" ? (
          <div key={`keys:${r.clip.id}:${r.param}`} className="qn-tl__keyhead" style={{ top: r.top, height: r.height }}>
            {r.label}
          </div>
        ) : r.kind === "lane" ? (
          <div key={r.track.id} style={{ position: "absolute", top: r.top, left: 0, right: 0 }}>
            <Head v={v} track={r.track} tag={r.tag} height={r.height} colour={tints.get(r.track.id)} animatedClips={animated.get(r.track.id) ?? NONE} />
          </div>
        ) : (
          <div key={`${r.kind}:${r.top}`} className={`qn-tl__hspace qn-tl__hspace--${r.kind}`} style={{ top: r.top, height: r.height }} />
        ),
      )}
    </div>
  );
}
