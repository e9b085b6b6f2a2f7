// The options of a picture model node: the variant of a cloud family with
// its shapes, sizes and quality, or a local model's frame, steps and
// guidance, and the count of pictures. Every choice is handed back as the
// node's new option record; null puts the defaults back.
import { t } from "../../core/texts";
import "./tags.css";
import { allowedShapes, allowedSizes, LOCAL_PRESETS, MAX_COUNT, pictureFamily, QUALITIES, BIG_FRAME_PIXELS, variantOf, type PictureFamily } from "./catalogue";
import { withVariant } from "./nodeModels";
import { defaults, effectiveOptions, providerById, type GenProvider } from "./providers";

type Opts = Record<string, unknown>;

export interface PictureOptionsProps {
  providerId: string;
  opts: Opts | null;
  /** Absent where nothing may be changed. */
  onPatch?: ((opts: Opts | null) => void) | undefined;
}

export const COUNTS = [1, 2, 3, 4, 6, 8].filter((n) => n <= MAX_COUNT);

/** A side typed by hand: rounded, 256..2048, a multiple of 8; 0 or an unreadable value is the default (null). */
export function typedSide(raw: string): number | null {
  const v = Math.round(Number(raw.replace(",", ".")));
  if (!Number.isFinite(v) || v <= 0) return null;
  return Math.round(Math.min(2048, Math.max(256, v)) / 8) * 8;
}

const countLabel = (n: number): string => (n === 1 ? t("gen.popt.one") : t("gen.popt.many", { v0: n }));

/** The effective options and whether any differs from the defaults. */
export function pictureState(p: GenProvider, opts: Opts | null) {
  const base = defaults(p, "generate");
  const e = effectiveOptions(base, (opts ?? {}) as never);
  const changed =
    e.count !== 1 || (["variant", "shape", "size", "quality", "width", "height", "steps", "guidance"] as const).some((k) => e[k] !== undefined && e[k] !== base[k]);
  return { base, e, changed };
}

function Choice({ label, on, title, disabled, onPick, data }: { label: string; on: boolean; title?: string | undefined; disabled: boolean; onPick: () => void; data: Record<string, string> }) {
  return (
    <button type="button" className={`qn-popt__chip${on ? " is-on" : ""}`} title={title} disabled={disabled} onClick={onPick} {...data}>
      {label}
    </button>
  );
}

function CloudPart({ p, family, opts, set, ro }: { p: GenProvider; family: PictureFamily; opts: Opts | null; set: (patch: Opts) => void; ro: boolean }) {
  const { e } = pictureState(p, opts);
  const variant = variantOf(family, e.variant);
  const sizes = allowedSizes(family, variant);
  const vectors = family.variants.some((v) => v.vector);
  const levels = [QUALITIES.filter((q) => q.mark !== "top"), QUALITIES.filter((q) => q.mark === "top")];
  return (
    <>
      {family.variants.length > 1 && (
        <div className="qn-popt__row" data-popt-variants>
          <div className="qn-popt__title">{t("gen.popt.variant")}</div>
          {family.variants.map((v) => (
            <Choice
              key={v.id}
              label={v.note ? `${v.label} · ${v.note}` : v.label}
              on={v.id === variant.id}
              title={v.needsRefs ? t("gen.popt.needs_ref") : v.note}
              disabled={ro}
              data={{ "data-popt-variant": v.id }}
              onPick={() => set(withVariant(p.id, opts, v.id))}
            />
          ))}
        </div>
      )}
      <div className="qn-popt__row" data-popt-shapes>
        <div className="qn-popt__title">{t("gen.popt.shape")}</div>
        {allowedShapes(variant).map((s) => (
          <Choice key={s.id} label={s.id} title={s.label} on={s.id === e.shape} disabled={ro} data={{ "data-popt-shape": s.id }} onPick={() => set({ ...opts, shape: s.id })} />
        ))}
      </div>
      {sizes.length > 1 && (
        <div className="qn-popt__row" title={t("gen.popt.size_tip")} data-popt-sizes>
          <div className="qn-popt__title">{t("gen.popt.size")}</div>
          {sizes.map((s) => (
            <Choice key={s} label={s} on={s === e.size} disabled={ro} data={{ "data-popt-size": s }} onPick={() => set({ ...opts, size: s })} />
          ))}
        </div>
      )}
      {vectors && <div className="qn-popt__note" data-popt-vector={variant.vector ? "on" : "off"}>{variant.vector ? t("gen.popt.vector") : t("gen.popt.raster")}</div>}
      {family.quality && (
        <div className="qn-popt__row" data-popt-qualities>
          <div className="qn-popt__title">{t("gen.popt.quality")}</div>
          {levels.map((row, i) => (
            <div key={i} className="qn-popt__line">
              {row.map((q) => (
                <Choice key={q.id} label={q.label} title={q.hint} on={q.id === e.quality} disabled={ro} data={{ "data-popt-quality": q.id }} onPick={() => set({ ...opts, quality: q.id })} />
              ))}
            </div>
          ))}
          <div className="qn-popt__note">{t("gen.popt.top_hint")}</div>
        </div>
      )}
    </>
  );
}

function NumberField({ value, title, data, ro, onSet }: { value: number | undefined; title: string; data: string; ro: boolean; onSet: (raw: string) => void }) {
  return (
    <input
      type="number"
      className="qn-popt__num"
      title={title}
      defaultValue={value ?? ""}
      key={value ?? ""}
      disabled={ro}
      {...{ [data]: "" }}
      onBlur={(ev) => onSet(ev.currentTarget.value)}
      onKeyDown={(ev) => ev.key === "Enter" && ev.currentTarget.blur()}
    />
  );
}

function LocalPart({ p, opts, set, ro }: { p: GenProvider; opts: Opts | null; set: (patch: Opts) => void; ro: boolean }) {
  const { base, e } = pictureState(p, opts);
  const w = e.width ?? 1024;
  const h = e.height ?? 1024;
  const current = `${w}x${h}`;
  const known = LOCAL_PRESETS.some((s) => s.id === current);
  const side = (key: "width" | "height") => (raw: string) => {
    const v = typedSide(raw);
    const next = { ...opts };
    if (v === null) delete next[key];
    else next[key] = v;
    set(next);
  };
  const plain = (key: "steps" | "guidance") => (raw: string) => {
    const v = Number(raw.replace(",", "."));
    const next = { ...opts };
    if (!Number.isFinite(v) || v <= 0) delete next[key];
    else next[key] = key === "steps" ? Math.round(v) : v;
    set(next);
  };
  return (
    <>
      <div className="qn-popt__row">
        <select
          data-popt-frame
          value={current}
          disabled={ro}
          onChange={(ev) => {
            const [pw, ph] = ev.currentTarget.value.split("x").map(Number);
            set({ ...opts, width: pw, height: ph });
          }}
        >
          {!known && <option value={current}>{t("gen.popt.own_size", { v0: w, v1: h })}</option>}
          {LOCAL_PRESETS.map((s) => (
            <option key={s.id} value={s.id}>
              {s.label}
            </option>
          ))}
        </select>
      </div>
      <div className="qn-popt__row">
        <NumberField value={w} title={t("gen.popt.width_tip")} data="data-popt-width" ro={ro} onSet={side("width")} />
        <span>×</span>
        <NumberField value={h} title={t("gen.popt.height_tip")} data="data-popt-height" ro={ro} onSet={side("height")} />
      </div>
      {w * h > BIG_FRAME_PIXELS && <div className="qn-popt__note" data-popt-big>{t("gen.popt.big")}</div>}
      <div className="qn-popt__row">
        <label className="qn-popt__field">
          <span>{t("gen.popt.steps", { v0: base.steps ?? "" })}</span>
          <NumberField value={e.steps} title={t("gen.popt.steps", { v0: base.steps ?? "" })} data="data-popt-steps" ro={ro} onSet={plain("steps")} />
        </label>
        <label className="qn-popt__field">
          <span>{t("gen.popt.guidance", { v0: base.guidance ?? "" })}</span>
          <NumberField value={e.guidance} title={t("gen.popt.guidance", { v0: base.guidance ?? "" })} data="data-popt-guidance" ro={ro} onSet={plain("guidance")} />
        </label>
      </div>
    </>
  );
}

export function PictureOptions({ providerId, opts, onPatch }: PictureOptionsProps) {
  const p = providerById(providerId);
  if (!p || p.gives !== "image") return null;
  const ro = !onPatch;
  const set = (next: Opts) => onPatch?.(next);
  const family = p.api === "agg" ? pictureFamily(p.family) : null;
  const { e, changed } = pictureState(p, opts);
  return (
    <div className="qn-popt" data-picture-options={p.id}>
      {family && <CloudPart p={p} family={family} opts={opts} set={set} ro={ro} />}
      {p.kind === "local" && <LocalPart p={p} opts={opts} set={set} ro={ro} />}
      <div className="qn-popt__row" title={t("gen.popt.count_tip")} data-popt-counts>
        <div className="qn-popt__title">{t("gen.popt.count")}</div>
        {COUNTS.map((n) => (
          <Choice key={n} label={String(n)} title={countLabel(n)} on={n === e.count} disabled={ro} data={{ "data-popt-count": String(n) }} onPick={() => set({ ...opts, count: n })} />
        ))}
        <span className="qn-popt__dim" data-popt-count-line>
          {countLabel(e.count)}
        </span>
      </div>
      {changed && !ro && (
        <button type="button" className="qn-popt__reset" data-popt-reset onClick={() => onPatch?.(null)}>
          {t("gen.popt.reset")}
        </button>
      )}
    </div>
  );
}
