// The look block of a note: add an effect of the review looks, choose the
// span it acts over, switch it, and set its parameters (curves and hue by
// their own editors). An answer whose reviewer kept the settings closed
// leaves only the switches.
import { useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { t, translate } from "../../core/texts";
import { effectDef } from "../../montage/effects/registry";
import { timecode } from "../model/ops";
import { LOOK_TYPES, type ReviewNote, type ReviewVersion } from "../model/session";
import type { Rec } from "../model/fields";
import { insertLook, lookSpans, newLook, type LookSpan } from "./looks";

export interface LookEditorProps {
  note: ReviewNote;
  version: ReviewVersion;
  /** Parameters may change; false leaves only the switches. */
  settings: boolean;
  /** Effects may be added, removed and their span set. */
  editable: boolean;
  onFx(fx: Rec[]): void;
  onRange(range: { a: number; b: number } | null): void;
}

const CHANNELS = ["all", "r", "g", "b"] as const;
type Channel = (typeof CHANNELS)[number];
const CURVE = 140;

function pointsOf(fx: Rec, ch: "r" | "g" | "b"): Array<[number, number]> {
  const raw = fx[ch];
  const pts = Array.isArray(raw) ? raw.filter((p): p is [number, number] => Array.isArray(p) && p.length >= 2).map((p) => [Number(p[0]), Number(p[1])] as [number, number]) : [];
  return pts.length >= 2 ? pts.sort((a, b) => a[0] - b[0]) : [[0, 0], [1, 1]];
}

/** The curves: points dragged on a square; a click adds one, a double click removes it. */
function CurveEditor({ fx, onChange }: { fx: Rec; onChange(next: Rec): void }) {
  const [ch, setCh] = useState<Channel>("all");
  const box = useRef<SVGSVGElement>(null);
  const drag = useRef<number | null>(null);
  const shown = pointsOf(fx, ch === "all" ? "r" : ch);
  const put = (pts: Array<[number, number]>) => {
    const sorted = [...pts].sort((a, b) => a[0] - b[0]).map(([x, y]) => [Math.round(x * 1000) / 1000, Math.round(y * 1000) / 1000]);
    onChange(ch === "all" ? { ...fx, r: sorted, g: sorted, b: sorted } : { ...fx, [ch]: sorted });
  };
  const at = (e: { clientX: number; clientY: number }): [number, number] => {
    const r = box.current!.getBoundingClientRect();
    return [Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)), Math.min(1, Math.max(0, 1 - (e.clientY - r.top) / r.height))];
  };
  const down = (e: ReactPointerEvent<SVGSVGElement>) => {
    const p = at(e);
    let i = shown.findIndex(([x, y]) => Math.hypot(x - p[0], y - p[1]) < 0.06);
    if (i < 0) {
      const next = [...shown, p].sort((a, b) => a[0] - b[0]);
      i = next.indexOf(p);
      put(next);
    }
    drag.current = i;
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const move = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (drag.current === null) return;
    const p = at(e);
    put(shown.map((q, i) => (i === drag.current ? p : q)));
  };
  const path = shown.map(([x, y], i) => `${i === 0 ? "M" : "L"}${x * CURVE} ${(1 - y) * CURVE}`).join(" ");
  return (
    <div className="qn-rv__curves">
      <div className="qn-rv__chips">
        {CHANNELS.map((c) => (
          <button key={c} type="button" className={c === ch ? "qn-rv__chip qn-rv__chip--on" : "qn-rv__chip"} onClick={() => setCh(c)}>
            {c === "all" ? t("review.curve.all") : c.toUpperCase()}
          </button>
        ))}
      </div>
      <svg ref={box} width={CURVE} height={CURVE} className="qn-rv__curve" onPointerDown={down} onPointerMove={move} onPointerUp={() => (drag.current = null)}>
        <path d={`M0 ${CURVE} L${CURVE} 0`} className="qn-rv__curve-diag" />
        <path d={path} className={`qn-rv__curve-line qn-rv__curve-line--${ch}`} />
        {shown.map(([x, y], i) => (
          <circle
            key={i}
            cx={x * CURVE}
            cy={(1 - y) * CURVE}
            r={4}
            onDoubleClick={(e) => {
              e.stopPropagation();
              if (shown.length > 2) put(shown.filter((_, j) => j !== i));
            }}
          />
        ))}
      </svg>
    </div>
  );
}

function Field({ fx, name, onChange }: { fx: Rec; name: string; onChange(next: Rec): void }) {
  const spec = effectDef(fx.type)?.fields[name];
  if (!spec || typeof spec.dflt !== "number") return null;
  const lo = spec.lo ?? 0;
  const hi = spec.hi ?? 1;
  const value = typeof fx[name] === "number" ? (fx[name] as number) : spec.dflt;
  const hue = fx.type === "hue" && name === "hue";
  return (
    <label className="qn-rv__field">
      <span>{spec.label ?? name}</span>
      <input
        type="range"
        className={hue ? "qn-rv__hue" : undefined}
        min={lo}
        max={hi}
        step={(hi - lo) / 200}
        value={value}
        onChange={(e) => onChange({ ...fx, [name]: Number(e.target.value) })}
      />
      <span className="qn-rv__field-v">{Math.round(value * 100) / 100}</span>
    </label>
  );
}

const spanLabel = (s: LookSpan, cuts: boolean): string =>
  s.kind === "shot" ? translate("review.look_shot", { v0: s.n }) : s.kind === "whole" ? t(cuts ? "review.look_all" : "review.look_whole") : String(s.n);

const sameSpan = (s: LookSpan, range: ReviewNote["range"]): boolean => (s.kind === "shot" ? !range : !!range && Math.abs(range.a - s.a) < 1e-6 && Math.abs(range.b - s.b) < 1e-6);

export function LookEditor({ note, version, settings, editable, onFx, onRange }: LookEditorProps) {
  const [adding, setAdding] = useState(false);
  const cuts = version.cuts.length > 0;
  const spans = version.kind === "video" ? lookSpans(version, note.t) : [];
  const change = (i: number, next: Rec) => onFx(note.fx.map((fx, j) => (j === i ? next : fx)));
  return (
    <div className="qn-rv__looks" data-rv-looks={note.id}>
      <div className="qn-rv__hint">{t("review.looks_hint")}</div>
      {editable && spans.length > 0 && note.fx.length > 0 && (
        <div className="qn-rv__chips">
          {spans.map((s) => (
            <button
              key={`${s.kind}${s.kind === "whole" ? "" : s.n}`}
              type="button"
              className={sameSpan(s, note.range) ? "qn-rv__chip qn-rv__chip--on" : "qn-rv__chip"}
              title={s.kind === "shot" ? translate("review.look_shot_tip", { v0: timecode(s.a), v1: timecode(s.b) }) : s.kind === "whole" && !cuts ? t("review.look_no_cuts") : undefined}
              onClick={() => onRange(s.kind === "shot" ? null : { a: s.a, b: s.b })}
            >
              {spanLabel(s, cuts)}
            </button>
          ))}
        </div>
      )}
      {note.fx.map((fx, i) => (
        <div key={String(fx.id)} className="qn-rv__look" data-rv-look={String(fx.type)}>
          <div className="qn-rv__look-head">
            <label>
              <input type="checkbox" checked={fx.on !== false} onChange={(e) => change(i, { ...fx, on: e.target.checked })} /> {effectDef(fx.type)?.label ?? String(fx.type)}
            </label>
            {editable && (
              <button type="button" className="qn-rv__x" title={t("review.look_remove")} onClick={() => onFx(note.fx.filter((_, j) => j !== i))}>
                ✕
              </button>
            )}
          </div>
          {settings ? (
            fx.type === "curves" ? (
              <CurveEditor fx={fx} onChange={(next) => change(i, next)} />
            ) : (
              Object.keys(effectDef(fx.type)?.fields ?? {}).map((name) => <Field key={name} fx={fx} name={name} onChange={(next) => change(i, next)} />)
            )
          ) : (
            <div className="qn-rv__note">{t("review.look_closed")}</div>
          )}
        </div>
      ))}
      {editable &&
        (adding ? (
          <div className="qn-rv__chips">
            {LOOK_TYPES.map((type) => (
              <button
                key={type}
                type="button"
                className="qn-rv__chip"
                onClick={() => {
                  const fx = newLook(type);
                  setAdding(false);
                  if (fx) onFx(insertLook(note.fx, fx));
                }}
              >
                {effectDef(type)?.label ?? type}
              </button>
            ))}
          </div>
        ) : (
          <button type="button" className="qn-rv__link" onClick={() => setAdding(true)}>
            {t("review.look_add")}
          </button>
        ))}
    </div>
  );
}
