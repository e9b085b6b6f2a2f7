// The options of a video model node: the family's variant, the length, the
// resolution and aspect the service accepts, the key frame's role and the
// sound. What the variant accepts comes from the service's catalogue; until
// it has told, the panel says it is asking.
import { useEffect, useReducer, useState } from "react";
import { t } from "../../core/texts";
import { fmtQnt } from "../paidMoney";
import "./tags.css";
import { variantOf, videoFamily } from "./catalogue";
import { capabilities, frameRolesHonoured, onCaps, videoCaps, type VideoCaps } from "../paidCaps";
import { providerById, videoQuote } from "./providers";
import { durationControl, fitAccepted, offeredRoles, roleReaches, type FrameRole } from "./videoOptions";

type Opts = Record<string, unknown>;

export interface VideoOptionsProps {
  providerId: string;
  opts: Opts | null;
  /** What the chosen variant accepts; null until the service has told. */
  caps: VideoCaps | null;
  /** Whether roles other than the first frame reach the model. */
  honoured: boolean;
  /** Pictures wired into the node. */
  pictures: number;
  /** Price in tokens by resolution, where known. */
  prices?: Readonly<Record<string, number>> | undefined;
  onPatch?: ((opts: Opts | null) => void) | undefined;
}

/** The durations the variant takes: its list, else its whole-second range. */
export function durationsOf(caps: VideoCaps): number[] {
  if (caps.durations.length) return caps.durations;
  const lo = caps.durationMin;
  const hi = caps.durationMax;
  if (lo === undefined || hi === undefined || hi < lo) return [];
  const out: number[] = [];
  for (let s = Math.ceil(lo); s <= hi && out.length < 120; s++) out.push(s);
  return out;
}

const listedRoles = (caps: VideoCaps): string[] => [caps.frames.first ? "first" : "", caps.frames.last ? "last" : ""].filter(Boolean);

/** The patch that puts every stored value the variant no longer takes back to its first accepted one. */
export function videoFit(opts: Opts | null, caps: VideoCaps | null): Opts | null {
  if (!caps) return null;
  return fitAccepted(opts, { durations: durationsOf(caps), resolutions: caps.resolutions, aspects: caps.aspects, roles: offeredRoles(listedRoles(caps)) });
}

const num = (v: unknown, d: number): number => (typeof v === "number" && Number.isFinite(v) ? v : d);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

function Values({ title, values, current, label, tip, data, ro, onPick }: { title: string; values: readonly string[]; current: string; label?: (v: string) => string; tip?: (v: string) => string | undefined; data: string; ro: boolean; onPick: (v: string) => void }) {
  if (!values.length) return null;
  return (
    <div className="qn-popt__row" {...{ [`data-vopt-${data}s`]: "" }}>
      <div className="qn-popt__title">{title}</div>
      {values.length === 1 ? (
        <span className="qn-popt__dim">{label ? label(values[0]!) : values[0]}</span>
      ) : (
        values.map((v) => (
          <button key={v} type="button" className={`qn-popt__chip${v === current ? " is-on" : ""}`} title={tip?.(v)} disabled={ro} onClick={() => onPick(v)} {...{ [`data-vopt-${data}`]: v }}>
            {label ? label(v) : v}
          </button>
        ))
      )}
    </div>
  );
}

/** The length chosen, 5 s or the first accepted one by default. */
const chosenDuration = (caps: VideoCaps, opts: Opts | null, all = durationsOf(caps)): number => num(opts?.duration, all.includes(5) ? 5 : (all[0] ?? 0));

/** A variant that forces its length with a key frame makes that length, whatever was chosen. */
const forcesDuration = (caps: VideoCaps, opts: Opts | null): boolean => caps.framesForceDuration === true && str(opts?.frames) !== "";
const forcedDuration = (caps: VideoCaps): number | undefined => caps.durationMin ?? durationsOf(caps)[0];

export type VideoQuote = (a: { model: string; duration: number; resolution: string; aspect: string }) => Promise<{ priced: boolean; maxTokens: number }>;

/** The most each accepted resolution may cost at the length and aspect the run would have, asked 250 ms after they last changed. */
export function useResolutionPrices(variant: string, caps: VideoCaps | null, opts: Opts | null, quote: VideoQuote = videoQuote): Record<string, number> {
  const [prices, setPrices] = useState<Record<string, number>>({});
  const duration = !caps ? 0 : forcesDuration(caps, opts) ? (forcedDuration(caps) ?? 0) : chosenDuration(caps, opts);
  const aspect = str(opts?.aspect) || caps?.aspects[0] || "";
  const list = caps?.resolutions.join("\n") ?? "";
  useEffect(() => {
    setPrices({});
    if (!variant || !list) return;
    let live = true;
    const timer = setTimeout(() => {
      for (const resolution of list.split("\n"))
        quote({ model: variant, duration, resolution, aspect }).then(
          (q) => live && q.priced && q.maxTokens > 0 && setPrices((p) => ({ ...p, [resolution]: q.maxTokens })),
          () => undefined,
        );
    }, 250);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [variant, duration, aspect, list, quote]);
  return prices;
}

function Duration({ caps, opts, set, ro }: { caps: VideoCaps; opts: Opts | null; set: (o: Opts) => void; ro: boolean }) {
  const all = durationsOf(caps);
  if (!all.length) return null;
  const control = durationControl(all);
  const chosen = chosenDuration(caps, opts, all);
  return (
    <div className="qn-popt__row" data-vopt-duration={control.kind}>
      <div className="qn-popt__title">{t("gen.vopt.duration")}</div>
      {control.kind === "slider" ? (
        <>
          <input type="range" min={control.min} max={control.max} step={1} value={Math.min(control.max, Math.max(control.min, chosen))} disabled={ro} onChange={(e) => set({ ...opts, duration: Number(e.currentTarget.value) })} />
          <span className="qn-popt__dim">{chosen}</span>
        </>
      ) : (
        control.values.map((d) => (
          <button key={d} type="button" className={`qn-popt__chip${d === chosen ? " is-on" : ""}`} disabled={ro} data-vopt-secs={d} onClick={() => set({ ...opts, duration: d })}>
            {d}
          </button>
        ))
      )}
      {caps.minBillableSec !== undefined && caps.minBillableSec > chosen && <div className="qn-popt__note" data-vopt-billed>{t("gen.vopt.billed", { v0: caps.minBillableSec })}</div>}
    </div>
  );
}

function Roles({ caps, opts, set, ro, honoured, pictures }: { caps: VideoCaps; opts: Opts | null; set: (o: Opts) => void; ro: boolean; honoured: boolean; pictures: number }) {
  const roles = offeredRoles(listedRoles(caps));
  if (roles.length < 2) return null;
  const chosen = str(opts?.frames);
  return (
    <div className="qn-popt__row" data-vopt-roles>
      <div className="qn-popt__title">{t("gen.vopt.frame")}</div>
      {roles.map((r: FrameRole) => {
        const reaches = roleReaches(r, honoured);
        return (
          <button
            key={r}
            type="button"
            className={`qn-popt__chip${r === chosen ? " is-on" : ""}`}
            disabled={ro || !reaches}
            title={reaches ? undefined : t("gen.vopt.role_tip")}
            data-vopt-role={r}
            // A second press on the chosen role lets references go freely again.
            onClick={() => {
              const next = { ...opts };
              if (r === chosen) delete next.frames;
              else next.frames = r;
              set(next);
            }}
          >
            {t(`gen.vopt.role.${r}`)}
            {!reaches && ` · ${t("gen.vopt.in_work")}`}
          </button>
        );
      })}
      {chosen === "both" && pictures < 2 && <div className="qn-popt__note" data-vopt-two>{t("gen.vopt.two_pictures")}</div>}
    </div>
  );
}

export function VideoOptions({ providerId, opts, caps, honoured, pictures, prices, onPatch }: VideoOptionsProps) {
  const p = providerById(providerId);
  const family = p && p.api === "vid" ? videoFamily(p.family) : null;
  const fit = videoFit(opts, caps);
  // Values the variant stopped taking are replaced as soon as it is known.
  useEffect(() => {
    if (fit && onPatch) onPatch({ ...opts, ...fit });
  }, [JSON.stringify(fit)]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!p || !family) return null;
  const ro = !onPatch;
  const set = (next: Opts) => onPatch?.(next);
  const variant = variantOf(family, str(opts?.variant) || undefined);
  const forced = !!caps && forcesDuration(caps, opts);
  const forcedSecs = caps ? forcedDuration(caps) : undefined;
  return (
    <div className="qn-popt" data-video-options={p.id}>
      {family.variants.length > 1 && (
        <div className="qn-popt__row" data-vopt-variants>
          <div className="qn-popt__title">{t("gen.popt.variant")}</div>
          {family.variants.map((v) => (
            <button key={v.id} type="button" className={`qn-popt__chip${v.id === variant.id ? " is-on" : ""}`} disabled={ro} data-vopt-variant={v.id} onClick={() => set({ ...opts, variant: v.id })}>
              {v.label}
            </button>
          ))}
        </div>
      )}
      {!caps ? (
        <div className="qn-popt__note" data-vopt-asking>
          {t("gen.vopt.asking")}
        </div>
      ) : (
        <>
          {forced ? <div className="qn-popt__note" data-vopt-forced>{t("gen.vopt.forced", { v0: forcedSecs ?? "" })}</div> : <Duration caps={caps} opts={opts} set={set} ro={ro} />}
          <Values
            title={t("gen.vopt.resolution")}
            values={caps.resolutions}
            current={str(opts?.resolution) || caps.resolutions[0] || ""}
            label={(v) => (prices?.[v] !== undefined ? `${v} · ${fmtQnt(prices[v])}` : v)}
            tip={(v) => (prices?.[v] !== undefined ? t("gen.vopt.res_hint", { v0: prices[v] }) : undefined)}
            data="resolution"
            ro={ro}
            onPick={(v) => set({ ...opts, resolution: v })}
          />
          <Values title={t("gen.vopt.aspect")} values={caps.aspects} current={str(opts?.aspect) || caps.aspects[0] || ""} data="aspect" ro={ro} onPick={(v) => set({ ...opts, aspect: v })} />
          <Roles caps={caps} opts={opts} set={set} ro={ro} honoured={honoured} pictures={pictures} />
        </>
      )}
      {family.sound && (
        <div className="qn-popt__row" data-vopt-sound={opts?.audio === false ? "off" : "on"}>
          <div className="qn-popt__title">{t("gen.vopt.sound")}</div>
          <button type="button" className={`qn-popt__chip${opts?.audio !== false ? " is-on" : ""}`} title={t("gen.vopt.sound_on_tip")} disabled={ro} onClick={() => set({ ...opts, audio: true })}>
            {t("gen.vopt.sound_on")}
          </button>
          <button type="button" className={`qn-popt__chip${opts?.audio === false ? " is-on" : ""}`} title={t("gen.vopt.sound_off_tip")} disabled={ro} onClick={() => set({ ...opts, audio: false })}>
            {t("gen.vopt.sound_off")}
          </button>
        </div>
      )}
    </div>
  );
}

/** The panel fed from the service's catalogue, asking it once when the variant is not known yet, with the price of each resolution. */
export function VideoOptionsLive({ quote, ...props }: Omit<VideoOptionsProps, "caps" | "honoured" | "prices"> & { quote?: VideoQuote | undefined }) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onCaps(redraw), []);
  const p = providerById(props.providerId);
  const family = p && p.api === "vid" ? videoFamily(p.family) : null;
  const variant = family ? variantOf(family, str(props.opts?.variant) || undefined).id : "";
  const caps = variant ? videoCaps(variant) : null;
  useEffect(() => {
    if (variant && !caps) void capabilities().then(redraw, () => undefined);
  }, [variant, caps === null]); // eslint-disable-line react-hooks/exhaustive-deps
  const prices = useResolutionPrices(variant, caps, props.opts, quote);
  return <VideoOptions {...props} caps={caps} prices={prices} honoured={variant ? frameRolesHonoured(variant) : false} />;
}
