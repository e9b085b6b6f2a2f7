// The inspector ("Инспектор"): the properties of the selected layer in
// sections (video, audio, speed, effects, generator, masks) that the dock
// can later show as separate panels. Every change is one committed edit.
import { useEffect, useRef, useState } from "react";
import { t, useLanguage } from "../../core/texts";
import type { EditorPage } from "../editorPages";
import { usePage } from "../usePage";
import { setTime } from "../editorPages";
import { reverseClip, timeRemapClip } from "../clipCommands";
import { clipLength, patchClip, setDuration, setFreeze, setSpeedPercent, type WorkingTimeline } from "../../montage";
import { RowKeyWidget } from "../props/keys/RowKeyWidget";
import { animatedParams, paramKeys, paramModifier, paramValue, setParamModifier, setParamValue } from "../../montage/params/clipparams";
import { canHaveExpression, defaultExpressionText, removeExpression, setExpression } from "../../montage/params/expressions";
import { MODIFIER_CATALOGUE, modifierAvailable, newModifier, type ModifierType } from "../../montage/params/modifiers";
import { ModifierPopover } from "../props/ModifierPopover";
import { ExpressionField } from "../props/ui/ExpressionField";
import { PanelView } from "../props/ui/PanelView";
import { applicablePresets, applyPreset, documentPresetAccess, presetStore } from "../props/presets";
import { appStore } from "../../core/store/appStore";
import { rowParts } from "../../montage/params/expr/rows";
import { COMPOSITE_PARAMS, displayUnit, paramDescriptor } from "../../montage/params/params";
import type { ClipObject, TimelineClip } from "../../montage/clip";
import { AFX_RANGES, BAND_KINDS, addEqBand, afxRange, applyAudioEffect, audioFxOf, patchAudioEffect, removeEqBand, setEqBand, type AudioFx, type BandKind } from "../../montage/effects/audio";
import { blendModes, blendOf } from "../../montage/effects/blend";
import { BUNDLED_FONTS } from "../../montage/effects/generators";
import { editSelected, selectedOf, type Selected } from "./inspectorEdit";
import { ColourField, NumberField, RangeField } from "./InspectorFields";
import { FloatingList } from "./FloatingList";
import { MASK_MODES, featheredMasks, invertMask, recolourMask, removeMask, renameMask, setMaskMode, type MaskMode } from "../../montage/effects/masks";
import { matteTypes } from "../../montage/effects/mattes";
import { applyEffect, effectDef, rememberLastEffect } from "../../montage/effects/registry";
import { effectSearch } from "../../montage/effects/search";
import type { EffectCategory } from "../../montage/effects/types";
import { uid } from "../../core/model/uid";
import { chainReduction } from "../../media/audio/chain";
import { KeyMenuAt } from "../timeline/KeyMenuAt";
import "../../montage/effects/index";
import "./inspector.css";

interface Ctx {
  page: EditorPage;
  sel: Selected;
  clip: TimelineClip;
  time: number;
  tl: WorkingTimeline;
  edit(make: (clip: TimelineClip) => Partial<TimelineClip> | undefined, live?: boolean): boolean;
}

const asNum = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function Section({ id, title, children }: { id: string; title: string; children: React.ReactNode }) {
  const [open, setOpen] = useState(true);
  return (
    <section className="qn-insp__section" data-inspector-section={id} data-open={open ? "" : undefined}>
      <button type="button" className="qn-insp__head" onClick={() => setOpen(!open)} aria-expanded={open}>
        {open ? "▾" : "▸"} {title}
      </button>
      {open && <div className="qn-insp__body">{children}</div>}
    </section>
  );
}

/** A property row: one field per part in display units, the row's key widget, its modifier and its expression. */
function ParamRow({ ctx, row }: { ctx: Ctx; row: string }) {
  const { clip, time } = ctx;
  const [open, setOpen] = useState<"expr" | "mod" | null>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const parts = rowParts(clip, row);
  const own = paramDescriptor(clip, row);
  // An effect's or mask's field shows its own name: the section already names the owner.
  const label = COMPOSITE_PARAMS[row] ? t(COMPOSITE_PARAMS[row]!.labelKey) : ((row.includes(":") ? own?.short : own?.label) ?? row);
  const mod = parts.length ? paramModifier(clip, parts[0]!) : undefined;
  const expr = mod?.type === "expr" ? mod : undefined;
  const keyCount = parts.length ? (paramKeys(clip, parts[0]!)?.length ?? 0) : 0;
  return (
    <div className="qn-insp__prop">
      <div className="qn-insp__row" data-prop={row}>
        <span className="qn-insp__label" title={label}>
          {label}
        </span>
        <span className="qn-insp__fields">
          {parts.map((p) => {
            const desc = paramDescriptor(clip, p);
            if (!desc) return null;
            const unit = displayUnit(desc);
            return (
              <NumberField
                key={p}
                label={desc.label}
                value={asNum(paramValue(clip, p, time))}
                factor={unit.factor}
                decimals={unit.decimals}
                suffix={unit.suffix}
                {...(unit.lo !== undefined ? { lo: unit.lo } : {})}
                {...(unit.hi !== undefined ? { hi: unit.hi } : {})}
                disabled={ctx.page.readOnly}
                onCommit={(v) => ctx.edit((c) => setParamValue(c, p, time, v))}
              />
            );
          })}
        </span>
        <RowKeyWidget clip={clip} param={row} label={label} t={time} onPatch={(patch) => ctx.edit(() => patch)} onSeek={(at) => setTime(ctx.page, at)}
          onMenu={(anchor) => {
            const r = anchor.getBoundingClientRect();
            setMenuAt({ x: r.left, y: r.bottom });
          }}
        />
        {parts.length === 1 && !expr && (
          <button type="button" className="qn-insp__tiny" data-mod-toggle data-on={mod ? "" : undefined} title={t("insp.modifier")} onClick={() => setOpen(open === "mod" ? null : "mod")}>
            ∿
          </button>
        )}
        {canHaveExpression(clip, row) && (
          <button type="button" className="qn-insp__tiny" data-expr-toggle data-on={expr ? "" : undefined} title={t("insp.expression")} onClick={() => setOpen(open === "expr" ? null : "expr")}>
            ƒ
          </button>
        )}
      </div>
      {menuAt && (
        <KeyMenuAt
          page={ctx.page}
          target={{ clipId: clip.id, param: row, label, selected: [], ...menuAt }}
          source={{ clip, patch: (make) => ctx.edit(make) }}
          onClose={() => setMenuAt(null)}
        />
      )}
      {open === "mod" && parts.length === 1 && !mod && (
        <select className="qn-insp__modpick" data-mod-pick value="" onChange={(e) => (ctx.edit((c) => setParamModifier(c, parts[0]!, newModifier(e.target.value as ModifierType))), setOpen("mod"))}>
          <option value="">{t("insp.modifier_add")}</option>
          {MODIFIER_CATALOGUE.filter((m) => m.type !== "expr" && !m.retired && modifierAvailable(m.type, keyCount)).map((m) => (
            <option key={m.type} value={m.type}>
              {t(m.titleKey)}
            </option>
          ))}
        </select>
      )}
      {open === "mod" && mod && mod.type !== "expr" && (
        <ModifierPopover modifier={mod} paramLabel={label} fps={ctx.tl.fps} onChange={(next) => ctx.edit((c) => setParamModifier(c, parts[0]!, next))} onClose={() => setOpen(null)} />
      )}
      {(open === "expr" || expr) && canHaveExpression(clip, row) && (
        <ExpressionField
          clip={clip}
          row={row}
          comp={ctx.tl}
          text={expr ? String(expr.src ?? "") : defaultExpressionText(clip, row)}
          on={expr ? expr.on !== false : true}
          onCommit={(text) => ctx.edit((c) => (text.trim() ? setExpression(c, row, text, true) : removeExpression(c, row)))}
          onToggle={(on) => ctx.edit((c) => setExpression(c, row, expr ? String(expr.src ?? "") : defaultExpressionText(c, row), on))}
        />
      )}
    </div>
  );
}

function VideoSection({ ctx }: { ctx: Ctx }) {
  const { clip } = ctx;
  const position = clip.sepXY ? ["x", "y"] : ["xy"];
  return (
    <Section id="video" title={t("insp.video")}>
      {[...position, "sxy", "rot", "opacity", "axy"].map((row) => (
        <ParamRow key={row} ctx={ctx} row={row} />
      ))}
      <label className="qn-insp__row" data-prop="blend">
        <span className="qn-insp__label">{t("insp.blend")}</span>
        <select value={blendOf(clip)} disabled={ctx.page.readOnly} onChange={(e) => ctx.edit(() => ({ blend: e.target.value === "normal" ? null : e.target.value }))}>
          {blendModes().map(([id, label]) => (
            <option key={id} value={id}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label className="qn-insp__row" data-prop="trkMat">
        <span className="qn-insp__label">{t("insp.matte")}</span>
        <select
          value={clip.trkMat ? clip.trkMat.type : ""}
          disabled={ctx.page.readOnly}
          onChange={(e) => ctx.edit(() => ({ trkMat: e.target.value ? { from: "above", type: e.target.value } : null }))}
        >
          <option value="">{t("insp.matte.none")}</option>
          {matteTypes.map((m) => (
            <option key={m} value={m}>
              {t(`insp.matte.${m}`)}
            </option>
          ))}
        </select>
      </label>
    </Section>
  );
}

/** An equaliser's bands: kind, frequency, gain and width of each, added and removed. */
function EqBands({ ctx, fx }: { ctx: Ctx; fx: Extract<AudioFx, { type: "eq" }> }) {
  const field = (i: number, k: "f" | "g" | "q", v: number, decimals: number) => (
    <NumberField
      label={t(`insp.afx.band.${k}`)}
      value={v}
      decimals={decimals}
      lo={AFX_RANGES[k]![0]}
      hi={AFX_RANGES[k]![1]}
      onCommit={(nv) => ctx.edit((c) => setEqBand(c, fx.id, i, { [k]: nv }))}
    />
  );
  return (
    <>
      {fx.bands.length > 0 && (
        <div className="qn-insp__row qn-insp__band qn-insp__bandhead">
          <span />
          {(["f", "g", "q"] as const).map((k) => (
            <span key={k} title={t(`insp.afx.band.${k}`)}>
              {t(`insp.afx.col.${k}`)}
            </span>
          ))}
          <span />
        </div>
      )}
      {fx.bands.map((b, i) => (
        <div key={i} className="qn-insp__row qn-insp__band" data-eq-band={i}>
          <select aria-label={t("insp.afx.band.kind")} value={b.kind} onChange={(e) => ctx.edit((c) => setEqBand(c, fx.id, i, { kind: e.target.value as BandKind }))}>
            {BAND_KINDS.map((k) => (
              <option key={k} value={k}>
                {t(`insp.afx.band.${k}`)}
              </option>
            ))}
          </select>
          {field(i, "f", b.f, 0)}
          {b.kind !== "highpass" ? field(i, "g", b.g, 1) : <span className="qn-insp__num" />}
          {field(i, "q", b.q, 2)}
          <button type="button" data-eq-remove title={t("insp.afx.band_remove")} onClick={() => ctx.edit((c) => removeEqBand(c, fx.id, i))}>
            ×
          </button>
        </div>
      ))}
      <button type="button" className="qn-insp__wide" data-eq-add onClick={() => ctx.edit((c) => addEqBand(c, fx.id))}>
        + {t("insp.afx.band_add")}
      </button>
    </>
  );
}

const dbOf = (gain: number) => (gain > 0 ? 20 * Math.log10(gain) : -60);

/** How far the meter's bar reaches: 24 dB of gain reduction fills it. */
const METER_DB = 24;

/** The compressor's gain reduction of the clip's sound as it plays, read ten times a second. */
function ReductionMeter({ clipId }: { clipId: string }) {
  const [db, setDb] = useState(() => chainReduction(clipId));
  useEffect(() => {
    const id = window.setInterval(() => setDb(Math.round(chainReduction(clipId) * 10) / 10), 100);
    return () => window.clearInterval(id);
  }, [clipId]);
  const depth = Math.min(1, Math.max(0, -db / METER_DB));
  return (
    <div className="qn-insp__meter" data-afx-reduction={db.toFixed(1)}>
      <div className="qn-insp__meterbar" style={{ width: `${depth * 100}%` }} />
      <span>{db.toFixed(1)} dB</span>
    </div>
  );
}

function AudioSection({ ctx }: { ctx: Ctx }) {
  const { clip } = ctx;
  const fx = audioFxOf(clip);
  return (
    <Section id="audio" title={t("insp.audio")}>
      <div className="qn-insp__row" data-prop="volume">
        <span className="qn-insp__label">{t("insp.volume_db")}</span>
        <NumberField label={t("insp.volume_db")} value={Math.max(-60, dbOf(clip.volume ?? 1))} decimals={1} suffix="dB" lo={-60} hi={12} onCommit={(db) => ctx.edit(() => ({ volume: db <= -60 ? 0 : Math.pow(10, db / 20) }))} />
      </div>
      {(["fadeIn", "fadeOut"] as const).map((k) => (
        <div key={k} className="qn-insp__row" data-prop={k}>
          <span className="qn-insp__label">{t(`insp.${k}`)}</span>
          <NumberField label={t(`insp.${k}`)} value={clip[k] ?? 0} decimals={2} suffix={t("prop.unit.sec")} lo={0} onCommit={(v) => ctx.edit(() => ({ [k]: v }))} />
        </div>
      ))}
      <label className="qn-insp__row" data-prop="muted">
        <span className="qn-insp__label">{t("insp.mute")}</span>
        <input type="checkbox" checked={clip.muted === true} onChange={(e) => ctx.edit(() => ({ muted: e.target.checked }))} />
      </label>
      {fx.map((a, i) => {
        const patch = (make: (x: ClipObject) => ClipObject | null) => ctx.edit((c) => patchAudioEffect(c, a.id, make));
        return (
          <div key={a.id || i} className="qn-insp__fx" data-afx={a.type}>
            <div className="qn-insp__fxhead">
              <input type="checkbox" checked={a.on} aria-label={t("insp.fx_on")} onChange={(e) => patch((x) => ({ ...x, on: e.target.checked }))} />
              <span>{effectDef(a.type)?.label}</span>
              <button type="button" title={t("insp.fx_remove")} onClick={() => patch(() => null)}>
                ×
              </button>
            </div>
            {a.type !== "eq" && a.on && <ReductionMeter clipId={clip.id} />}
            {a.type === "eq" ? (
              <EqBands ctx={ctx} fx={a} />
            ) : (
              Object.entries(a)
                .filter(([k, v]) => typeof v === "number" && k !== "on")
                .map(([k, v]) => {
                  const range = afxRange(a.type, k);
                  return (
                    <div key={k} className="qn-insp__row" data-afx-field={k}>
                      <span className="qn-insp__label">{t(`insp.afx.${k}`)}</span>
                      <NumberField label={t(`insp.afx.${k}`)} value={v as number} decimals={2} {...(range ? { lo: range[0], hi: range[1] } : {})} onCommit={(nv) => patch((x) => ({ ...x, [k]: nv }))} />
                    </div>
                  );
                })
            )}
          </div>
        );
      })}
      <div className="qn-insp__add">
        {(["eq", "comp", "limit"] as const).map((type) => (
          <button key={type} type="button" data-afx-add={type} onClick={() => ctx.edit((c) => applyAudioEffect(c, type, uid()))}>
            + {effectDef(type)?.label}
          </button>
        ))}
      </div>
    </Section>
  );
}

const QUICK = [25, 50, 100, 200, 400];

function SpeedSection({ ctx }: { ctx: Ctx }) {
  const { clip, page } = ctx;
  const run = (op: (tl: WorkingTimeline) => { tl: WorkingTimeline }) => {
    const from = page.session.timeline();
    const out = op(from).tl;
    if (out !== from) page.session.commit(out);
  };
  const speed = clip.freeze ? 0 : (clip.speed ?? 1);
  return (
    <Section id="speed" title={t("insp.speed")}>
      <div className="qn-insp__row" data-prop="speed">
        <span className="qn-insp__label">{t("prop.speed")}</span>
        <NumberField label={t("prop.speed")} value={speed * 100} decimals={0} suffix="%" lo={0} hi={2000} onCommit={(v) => run((tl) => setSpeedPercent(tl, [clip.id], v))} />
      </div>
      <div className="qn-insp__quick">
        {QUICK.map((p) => (
          <button key={p} type="button" data-speed-quick={p} onClick={() => run((tl) => setSpeedPercent(tl, [clip.id], p))}>
            {p}%
          </button>
        ))}
      </div>
      <div className="qn-insp__row" data-prop="duration">
        <span className="qn-insp__label">{t("insp.duration")}</span>
        <NumberField label={t("insp.duration")} value={clipLength(clip)} decimals={2} suffix={t("prop.unit.sec")} lo={0.02} onCommit={(v) => run((tl) => setDuration(tl, [clip.id], v))} />
      </div>
      <label className="qn-insp__row" data-prop="freeze">
        <span className="qn-insp__label">{t("insp.freeze")}</span>
        <input type="checkbox" checked={clip.freeze === true} onChange={(e) => run((tl) => setFreeze(tl, [clip.id], e.target.checked))} />
      </label>
      <label className="qn-insp__row" data-prop="reverse">
        <span className="qn-insp__label">{t("insp.reverse")}</span>
        <input type="checkbox" checked={clip.reverse === true} onChange={() => void reverseClip(page, clip.id)} />
      </label>
      {speed > 0 && speed < 1 && (
        <label className="qn-insp__row" data-prop="fblend">
          <span className="qn-insp__label">{t("insp.fblend")}</span>
          <input type="checkbox" checked={clip.fblend === true} onChange={(e) => ctx.edit(() => ({ fblend: e.target.checked }))} />
        </label>
      )}
      {!clip.gen && (
        <button type="button" className="qn-insp__wide" data-time-remap onClick={() => void timeRemapClip(page, clip.id)}>
          {t("insp.time_remap")}
        </button>
      )}
    </Section>
  );
}

function EffectField({ ctx, fx, field }: { ctx: Ctx; fx: ClipObject; field: string }) {
  const def = effectDef(fx.type)!;
  const spec = def.fields[field]!;
  const id = `fx:${String(fx.id)}:${field}`;
  const setField = (v: unknown, live = false) => ctx.edit((c) => ({ effects: (c.effects ?? []).map((e) => (e.id === fx.id ? { ...e, [field]: v } : e)) }), live);
  if (typeof spec.dflt === "string") {
    return (
      <div className="qn-insp__row" data-prop={id}>
        <span className="qn-insp__label">{spec.label ?? t(`fx.field.${field}`)}</span>
        <ColourField label={field} value={fx[field]} dflt={spec.dflt} onCommit={(hex) => setField(hex)} />
      </div>
    );
  }
  if (Array.isArray(spec.dflt)) return null;
  if (paramDescriptor(ctx.clip, id)) return <ParamRow ctx={ctx} row={id} />;
  const lo = spec.lo ?? 0;
  const hi = spec.hi ?? 1;
  return (
    <div className="qn-insp__row" data-prop={id}>
      <span className="qn-insp__label">{t(`fx.field.${field}`)}</span>
      <RangeField label={field} value={asNum(fx[field] ?? spec.dflt)} lo={lo} hi={hi} step={(hi - lo) / 200} onChange={(v, live) => setField(v, live)} />
    </div>
  );
}

/** One category of effects as a section of its own: the colour grades, the expression controls. */
type EffectSlice = { id: "color" | "ctrl"; category: EffectCategory };
const SLICES: readonly EffectSlice[] = [
  { id: "color", category: "grade" },
  { id: "ctrl", category: "control" },
];

function EffectsSection({ ctx, only }: { ctx: Ctx; only?: EffectSlice }) {
  const { clip } = ctx;
  const [query, setQuery] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const all = clip.effects ?? [];
  const fits = (type: unknown) => !only || effectDef(type)?.category === only.category;
  // Each shown effect with its place in the clip's whole list.
  const shown = all.map((fx, at) => ({ fx, at })).filter((e) => fits(e.fx.type));
  const hits = query.trim() ? effectSearch(query, only ? { category: only.category } : {}).filter((h) => h.kind === "effect" && !h.def.audio).slice(0, 8) : [];
  const add = (type: string) => {
    if (ctx.edit((c) => applyEffect(c, type))) rememberLastEffect(type);
    setQuery("");
  };
  // Up and down swap with the neighbouring shown effect.
  const move = (k: number, d: number) =>
    ctx.edit((c) => {
      const fx = [...(c.effects ?? [])];
      const i = shown[k]?.at;
      const j = shown[k + d]?.at;
      if (i === undefined || j === undefined) return undefined;
      [fx[i], fx[j]] = [fx[j]!, fx[i]!];
      return { effects: fx };
    });
  return (
    <Section id={only?.id ?? "effects"} title={only ? t(`insp.slice.${only.id}` as never) : t("insp.effects")}>
      {!only && (
        <label className="qn-insp__row" data-prop="fxOff">
          <span className="qn-insp__label">{t("insp.fx_off")}</span>
          <input type="checkbox" checked={clip.fxOff === true} onChange={(e) => ctx.edit(() => ({ fxOff: e.target.checked }))} />
        </label>
      )}
      {only && !shown.length && <p className="qn-insp__empty">{t(`insp.slice.${only.id}_none` as never)}</p>}
      {shown.map(({ fx, at: i }, k) => {
        const def = effectDef(fx.type);
        return (
          <div key={String(fx.id ?? i)} className="qn-insp__fx" data-fx={String(fx.id ?? "")} data-fx-type={String(fx.type ?? "")}>
            <div className="qn-insp__fxhead">
              <input type="checkbox" checked={fx.on !== false} aria-label={t("insp.fx_on")} onChange={(e) => ctx.edit((c) => ({ effects: (c.effects ?? []).map((x, k) => (k === i ? { ...x, on: e.target.checked } : x)) }))} />
              <span className="qn-insp__fxname">{def?.label ?? String(fx.type ?? "?")}</span>
              <button type="button" title={t("insp.fx_up")} disabled={k === 0} onClick={() => move(k, -1)}>
                ↑
              </button>
              <button type="button" title={t("insp.fx_down")} disabled={k === shown.length - 1} onClick={() => move(k, 1)}>
                ↓
              </button>
              <button type="button" data-fx-remove title={t("insp.fx_remove")} onClick={() => ctx.edit((c) => ({ effects: (c.effects ?? []).filter((_, k) => k !== i) }))}>
                ×
              </button>
            </div>
            {def && Object.keys(def.fields).map((f) => <EffectField key={f} ctx={ctx} fx={fx} field={f} />)}
          </div>
        );
      })}
      <div className="qn-insp__search">
        <input ref={field} type="search" data-fx-search placeholder={t("insp.fx_add")} value={query} disabled={ctx.page.readOnly} onChange={(e) => setQuery(e.target.value)} onKeyDown={(e) => e.key === "Enter" && hits[0]?.kind === "effect" && add(hits[0].type)} />
        {hits.length > 0 && (
          <FloatingList anchor={field} className="qn-insp__hits">
            {hits.map((h) =>
              h.kind === "effect" ? (
                <li key={h.type}>
                  <button type="button" data-fx-hit={h.type} onClick={() => add(h.type)} title={h.def.hint}>
                    {h.label}
                  </button>
                </li>
              ) : null,
            )}
          </FloatingList>
        )}
      </div>
    </Section>
  );
}

/** A title's text section whole, or split as the composition mode's "character" and "paragraph" panels. */
type TextPart = "character" | "paragraph" | null;

function GeneratorSection({ ctx, part = null }: { ctx: Ctx; part?: TextPart }) {
  const gen = ctx.clip.gen!;
  const set = (k: string, v: unknown) => ctx.edit((c) => ({ gen: { ...(c.gen ?? {}), [k]: v } }));
  const textual = gen.type === "text" || gen.type === "counter" || gen.type === "timecode";
  const character = part !== "paragraph";
  const paragraph = part !== "character";
  return (
    <Section id={textual ? "text" : "generator"} title={t(textual ? "insp.text" : "insp.generator")}>
      {gen.type === "text" && character && (
        <textarea
          key={String(gen.text ?? "")}
          className="qn-insp__text"
          data-gen-text
          defaultValue={typeof gen.text === "string" ? gen.text : ""}
          onBlur={(e) => e.target.value !== gen.text && set("text", e.target.value)}
          rows={3}
        />
      )}
      {textual && character && (
        <>
          <label className="qn-insp__row" data-prop="gen:font">
            <span className="qn-insp__label">{t("insp.font")}</span>
            <select value={String(gen.font ?? BUNDLED_FONTS[0])} onChange={(e) => set("font", e.target.value)}>
              {[...BUNDLED_FONTS, ...ctx.page.session.project().fonts.map((f) => f.family)].map((f) => (
                <option key={f} value={f}>
                  {f.replace(/ Variable$/, "")}
                </option>
              ))}
            </select>
          </label>
          <div className="qn-insp__row" data-prop="gen:size">
            <span className="qn-insp__label">{t("insp.size")}</span>
            <NumberField label={t("insp.size")} value={asNum(gen.size ?? 96)} decimals={0} suffix="px" lo={1} hi={2000} onCommit={(v) => set("size", v)} />
          </div>
        </>
      )}
      {textual && paragraph && (
        <>
          <label className="qn-insp__row" data-prop="gen:align">
            <span className="qn-insp__label">{t("insp.align")}</span>
            <select value={String(gen.align ?? "center")} onChange={(e) => set("align", e.target.value)}>
              {["left", "center", "right"].map((a) => (
                <option key={a} value={a}>
                  {t(`insp.align.${a}`)}
                </option>
              ))}
            </select>
          </label>
        </>
      )}
      {((textual && character) || gen.type === "solid") && (
        <div className="qn-insp__row" data-prop="gen:color">
          <span className="qn-insp__label">{t("insp.colour")}</span>
          <ColourField label={t("insp.colour")} value={gen.color} dflt="#ffffff" onCommit={(hex) => set("color", hex)} />
        </div>
      )}
      {gen.type === "shape" && (
        <>
          <label className="qn-insp__row" data-prop="gen:kind">
            <span className="qn-insp__label">{t("insp.shape")}</span>
            <select value={String(gen.kind ?? "rect")} onChange={(e) => set("kind", e.target.value)}>
              {["rect", "ellipse", "polygon"].map((k) => (
                <option key={k} value={k}>
                  {t(`insp.shape.${k}`)}
                </option>
              ))}
            </select>
          </label>
          <ShapePathMask ctx={ctx} />
          {(["w", "h"] as const).map((k) => (
            <div key={k} className="qn-insp__row" data-prop={`gen:${k}`}>
              <span className="qn-insp__label">{t(`insp.shape.${k}`)}</span>
              <NumberField label={k} value={asNum(gen[k] ?? 400)} decimals={0} suffix="px" lo={0} onCommit={(v) => set(k, v)} />
            </div>
          ))}
          <ParamRow ctx={ctx} row="gen:round" />
          <div className="qn-insp__row" data-prop="gen:fill.color">
            <span className="qn-insp__label">{t("insp.fill")}</span>
            <ColourField
              label={t("insp.fill")}
              value={(gen.fill as Record<string, unknown> | undefined)?.color}
              dflt="#ffffff"
              onCommit={(hex) => set("fill", { ...((gen.fill as object) ?? {}), color: hex })}
            />
          </div>
        </>
      )}
    </Section>
  );
}

/** The layer's drawn masks that a shape's path can follow. */
function ShapePathMask({ ctx }: { ctx: Ctx }) {
  const paths = featheredMasks(ctx.clip).filter((m) => m.shape === "path" && m.d.length >= 4);
  const current = ctx.clip.gen?.pathMask;
  if (!paths.length && typeof current !== "string") return null;
  return (
    <label className="qn-insp__row" data-prop="gen:pathMask">
      <span className="qn-insp__label">{t("insp.shape.path_mask")}</span>
      <select value={typeof current === "string" ? current : ""} onChange={(e) => ctx.edit((c) => ({ gen: { ...(c.gen ?? {}), pathMask: e.target.value || null } }))}>
        <option value="">{t("insp.matte.none")}</option>
        {paths.map((m, i) => (
          <option key={m.id} value={m.id}>
            {m.name || t("insp.mask_n", { v0: String(i + 1) })}
          </option>
        ))}
      </select>
    </label>
  );
}

function MasksSection({ ctx }: { ctx: Ctx }) {
  const masks = ctx.clip.masks ?? [];
  if (!masks.length) return null;
  return (
    <Section id="masks" title={t("insp.masks")}>
      {masks.map((m) => {
        const id = String(m.id ?? "");
        return (
          <div key={id} className="qn-insp__fx" data-mask={id}>
            <div className="qn-insp__fxhead">
              <ColourField label={t("insp.colour")} value={m.color} dflt="#f2c14e" onCommit={(hex) => ctx.edit((c) => recolourMask(c, id, hex))} />
              <input
                key={`${id}:${String(m.name ?? "")}`}
                className="qn-insp__name"
                defaultValue={typeof m.name === "string" ? m.name : ""}
                aria-label={t("insp.mask_name")}
                onBlur={(e) => e.target.value !== m.name && ctx.edit((c) => renameMask(c, id, e.target.value))}
                onKeyDown={(e) => e.key === "Enter" && (e.target as HTMLInputElement).blur()}
              />
              <select value={MASK_MODES.includes(m.mode as MaskMode) ? String(m.mode) : "add"} onChange={(e) => ctx.edit((c) => setMaskMode(c, id, e.target.value as MaskMode))}>
                {MASK_MODES.map((mode) => (
                  <option key={mode} value={mode}>
                    {t(`insp.mask.${mode}`)}
                  </option>
                ))}
              </select>
              <label title={t("insp.mask_invert")}>
                <input type="checkbox" checked={m.invert === true} onChange={() => ctx.edit((c) => invertMask(c, id))} />⇆
              </label>
              <button type="button" title={t("insp.fx_remove")} onClick={() => ctx.edit((c) => removeMask(c, id))}>
                ×
              </button>
            </div>
            {paramDescriptor(ctx.clip, `mask:${id}:feather`) && <ParamRow ctx={ctx} row={`mask:${id}:feather`} />}
          </div>
        );
      })}
    </Section>
  );
}

/** Every animated parameter of the layer, each with its field and key widget. */
function MotionSection({ ctx }: { ctx: Ctx }) {
  const rows = animatedParams(ctx.clip);
  const presets = applicablePresets(presetStore(documentPresetAccess(appStore)).list(), ctx.clip);
  if (!rows.length && !presets.length) return null;
  return (
    <Section id="motion" title={t("insp.motion")}>
      {rows.map((p) => (
        <ParamRow key={p} ctx={ctx} row={p} />
      ))}
      {presets.length > 0 && (
        <select
          data-preset-apply
          value=""
          onChange={(e) => {
            const preset = presets.find((p) => p.id === e.target.value);
            if (preset) ctx.edit((c) => applyPreset(c, preset, ctx.time));
          }}
        >
          <option value="">{t("insp.preset_apply")}</option>
          {presets.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
      )}
    </Section>
  );
}

/** A control panel layer's collected entries. */
function PanelSection({ ctx }: { ctx: Ctx }) {
  const { page } = ctx;
  const project = page.session.project();
  const onSourcePatch = (compId: string, clipId: string, patch: Partial<TimelineClip>) => {
    const from = page.session.timeline();
    if (compId === from.id) {
      const out = patchClip(from, clipId, patch).tl;
      if (out !== from) page.session.commit(out);
      return;
    }
    const now = page.session.project();
    page.session.commitProject({ ...now, timelines: now.timelines.map((c) => (c.id === compId ? { ...c, clips: c.clips.map((k) => (k.id === clipId ? { ...k, ...patch } : k)) } : c)) });
  };
  return (
    <Section id="panel" title={t("insp.panel")}>
      <PanelView montage={{ comps: project.timelines }} panelCompId={ctx.tl.id} panel={ctx.clip} time={ctx.time} onPanelPatch={(patch) => ctx.edit(() => patch)} onSourcePatch={onSourcePatch} />
    </Section>
  );
}

function hasAudio(ctx: Ctx): boolean {
  if (ctx.sel.kind !== "clip" || ctx.clip.gen) return false;
  const src = ctx.tl.sources.find((s) => s.id === ctx.clip.sourceId);
  const track = ctx.tl.tracks.find((k) => k.id === ctx.clip.trackId);
  return track?.kind === "audio" || src?.hasAudio === true;
}

/** `sections` limits it to those sections, as when the dock shows them as panels of their own. */
export function Inspector({ page, sections }: { page: EditorPage; sections?: readonly string[] }) {
  useLanguage();
  usePage(page);
  const tl = page.session.timeline();
  const sel = selectedOf(tl, page.selection);
  const textPart: TextPart = sections?.includes("text:character") ? "character" : sections?.includes("text:paragraph") ? "paragraph" : null;
  const want = (id: string) => !sections || sections.includes(id) || (id === "text" && textPart !== null);
  if (!sel)
    return (
      <aside className="qn-insp" data-inspector="">
        <h3 className="qn-insp__title">{t("insp.title")}</h3>
        <p className="qn-insp__empty">{t("insp.nothing")}</p>
      </aside>
    );
  const ctx: Ctx = { page, sel, clip: sel.clip, time: page.time, tl, edit: (make, live) => editSelected(page, sel.clip.id, make, live) };
  const track = tl.tracks.find((k) => k.id === sel.clip.trackId);
  const video = sel.kind === "clip" && track?.kind !== "audio";
  return (
    <aside className="qn-insp" data-inspector={sel.clip.id}>
      <h3 className="qn-insp__title">
        {t("insp.title")} · <span data-inspector-name>{sel.kind === "adjust" ? t("gen.adjust") : (sel.clip.name ?? (sel.clip.gen ? t(`gen.${String(sel.clip.gen.type)}`) : (tl.sources.find((s) => s.id === sel.clip.sourceId)?.name ?? "")))}</span>
      </h3>
      {video && want("video") && <VideoSection ctx={ctx} />}
      {video && sel.clip.gen && sel.clip.gen.type !== "null" && sel.clip.gen.type !== "ctrl" && want(["text", "counter", "timecode"].includes(String(sel.clip.gen.type)) ? "text" : "generator") && <GeneratorSection ctx={ctx} part={textPart} />}
      {hasAudio(ctx) && want("audio") && <AudioSection ctx={ctx} />}
      {sel.kind === "clip" && want("speed") && <SpeedSection ctx={ctx} />}
      {(video || sel.kind === "adjust") && want("effects") && <EffectsSection ctx={ctx} />}
      {want("masks") && <MasksSection ctx={ctx} />}
      {sel.kind === "clip" && want("motion") && <MotionSection ctx={ctx} />}
      {sel.kind === "clip" && want("panel") && (sel.clip.ctrl?.length || sel.clip.gen?.type === "ctrl") ? <PanelSection ctx={ctx} /> : null}
      {/* The colour and control slices show only as panels of their own: the whole inspector has them among its effects. */}
      {(video || sel.kind === "adjust") && SLICES.filter((x) => sections?.includes(x.id)).map((x) => <EffectsSection key={x.id} ctx={ctx} only={x} />)}
    </aside>
  );
}

