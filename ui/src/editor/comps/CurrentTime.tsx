// The composition-mode current-time field: the time code large with the
// frame number beside it, or the other way round (Ctrl/Cmd+click); drag
// sideways to scrub a frame per 2 px, click to type.
import { useEffect, useRef, useState } from "react";
import { getUiPrefs, setUiPrefs } from "../../core/settings/ui";
import { translate, useLanguage } from "../../core/texts";
import type { Composition } from "../../montage";
import { compTc, frameNumber, parseCompTc } from "../../montage/timecode";

const SCRUB_PX = 3;

/** Sent to the field's element: typing starts as after a click (the "go to time" key). */
export const TYPE_TIME_EVENT = "qn-type-time";

export interface CurrentTimeProps {
  comp: Pick<Composition, "fps"> & { dropFrame?: boolean | undefined; tcStart?: number | undefined };
  time: number;
  onTime: (t: number) => void;
}

const framesFirst = () => (getUiPrefs().editAeCols as { tcFrames?: boolean } | undefined)?.tcFrames === true;

export function CurrentTime({ comp, time, onTime }: CurrentTimeProps) {
  useLanguage();
  const fps = comp.fps > 0 ? comp.fps : 25;
  const [frames, setFrames] = useState(framesFirst);
  const [typing, setTyping] = useState<string | null>(null);
  const drag = useRef<{ x: number; t: number; moved: boolean } | null>(null);
  const tc = compTc(time, comp, true);
  const fn = String(frameNumber(time, fps)).padStart(5, "0");
  const shown = useRef<HTMLSpanElement>(null);
  const startTyping = useRef(() => {});
  startTyping.current = () => setTyping(frames ? String(frameNumber(time, fps)) : tc);
  useEffect(() => {
    const el = shown.current;
    if (!el) return;
    const start = () => startTyping.current();
    el.addEventListener(TYPE_TIME_EVENT, start);
    return () => el.removeEventListener(TYPE_TIME_EVENT, start);
  }, [typing === null]);
  const take = (text: string) => {
    setTyping(null);
    const v = parseCompTc(text, comp, frames);
    if (v !== null) onTime(Math.max(0, Math.round(v * fps) / fps));
  };
  if (typing !== null)
    return (
      <input
        className="qn-curtime__input"
        data-current-time-input
        autoFocus
        value={typing}
        onFocus={(e) => e.target.select()}
        onChange={(e) => setTyping(e.target.value)}
        onBlur={() => take(typing)}
        onKeyDown={(e) => {
          if (e.key === "Enter") take(typing);
          if (e.key === "Escape") setTyping(null);
        }}
      />
    );
  return (
    <span
      ref={shown}
      className="qn-curtime"
      data-current-time={frames ? "frames" : "tc"}
      title={translate("editor.curtime.tip")}
      onPointerDown={(e) => {
        if (e.ctrlKey || e.metaKey) {
          const next = !frames;
          setFrames(next);
          const prefs = getUiPrefs();
          const cols = typeof prefs.editAeCols === "object" && prefs.editAeCols ? prefs.editAeCols : {};
          setUiPrefs({ ...prefs, editAeCols: { ...(cols as object), tcFrames: next } });
          return;
        }
        drag.current = { x: e.clientX, t: time, moved: false };
        (e.target as Element).setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        const dx = e.clientX - d.x;
        if (!d.moved && Math.abs(dx) < SCRUB_PX) return;
        d.moved = true;
        onTime(Math.max(0, d.t + Math.round(dx / 2) / fps));
      }}
      onPointerUp={() => {
        const d = drag.current;
        drag.current = null;
        if (d && !d.moved) startTyping.current();
      }}
    >
      <b className="qn-curtime__main">{frames ? fn : tc}</b>
      <span className="qn-curtime__side">{`${frames ? tc : fn} · ${translate("editor.curtime.fps", { v0: Math.round(fps * 1000) / 1000 })}`}</span>
    </span>
  );
}
