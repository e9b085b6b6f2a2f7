// The output formats the export offers, their quality levels, profiles,
// rate modes, hardware encoder families and audio codecs, with the queries
// the dialog, the frame export and the flattening ask of them.

export type CodecKind = "video" | "sequence" | "audio";
export type AlphaMode = "optional" | "always" | "profiles" | null;

export interface CodecDef {
  id: string;
  /** A dictionary key, or the label itself when `labelKey` is false. */
  label: string;
  labelKey: boolean;
  hint: string;
  kind: CodecKind;
  ext: string;
  alpha: AlphaMode;
  profiles?: "h264" | "prores" | "dnxhr";
  defaultProfile?: string;
  depths?: readonly number[];
  gop?: true;
  silent?: true;
  needs?: string;
  internal?: true;
  /** Sent to the native side under another id with a fixed depth. */
  sendAs?: { codec: string; depth: number };
}

const c = (def: Omit<CodecDef, "labelKey" | "ext"> & { ext?: string }): CodecDef => ({ ext: "mp4", ...def, labelKey: def.label.startsWith("ed.") });

export const CODECS: readonly CodecDef[] = [
  c({ id: "h264", label: "MP4 · H.264", hint: "ed.plays_anywhere", kind: "video", alpha: null, profiles: "h264", gop: true }),
  c({ id: "h265", label: "MP4 · H.265", hint: "ed.h265_sub", kind: "video", alpha: null, depths: [8, 10], gop: true }),
  c({ id: "av1", label: "MP4 · AV1", hint: "ed.av1_sub", kind: "video", alpha: null, depths: [8, 10], gop: true }),
  c({ id: "webm", label: "WebM · VP9", hint: "ed.webm_sub", kind: "video", ext: "webm", alpha: "optional" }),
  c({ id: "prores", label: "MOV · ProRes", hint: "ed.prores_sub", kind: "video", ext: "mov", alpha: "profiles", profiles: "prores", defaultProfile: "hq" }),
  c({ id: "dnxhr", label: "MOV · DNxHR", hint: "ed.dnxhr_sub", kind: "video", ext: "mov", alpha: null, profiles: "dnxhr", defaultProfile: "sq" }),
  c({ id: "h264mov", label: "MOV · H.264", hint: "ed.mov_h26x_sub", kind: "video", ext: "mov", alpha: null, profiles: "h264", gop: true }),
  c({ id: "h265mov", label: "MOV · H.265", hint: "ed.mov_h26x_sub", kind: "video", ext: "mov", alpha: null, depths: [8, 10], gop: true }),
  c({ id: "png", label: "ed.png_seq", hint: "ed.png_seq_sub", kind: "sequence", alpha: "optional" }),
  c({ id: "jpg", label: "ed.jpg_seq", hint: "ed.jpg_seq_sub", kind: "sequence", alpha: null }),
  c({ id: "nested", label: "ed.internal_carrier", hint: "ed.nested_carrier_sub", kind: "video", ext: "mkv", alpha: "always", internal: true }),
  c({ id: "ffv1", label: "ed.ffv1", hint: "ed.ffv1_sub", kind: "video", ext: "mkv", alpha: "optional", depths: [8, 10, 16], needs: "ffv1" }),
  c({ id: "gif", label: "GIF", hint: "ed.gif_sub", kind: "video", ext: "gif", alpha: "optional", silent: true, needs: "gif" }),
  c({ id: "webpanim", label: "ed.webp_anim", hint: "ed.webp_anim_sub", kind: "video", ext: "webp", alpha: "optional", silent: true, needs: "libwebp_anim" }),
  c({ id: "tiff", label: "ed.tiff_seq", hint: "ed.tiff_seq_sub", kind: "sequence", alpha: "optional", depths: [8, 16], needs: "tiff" }),
  c({ id: "png16", label: "ed.png16_seq", hint: "ed.png16_seq_sub", kind: "sequence", alpha: "optional", internal: true, sendAs: { codec: "png", depth: 16 } }),
  c({ id: "wav", label: "WAV", hint: "ed.wav_sub", kind: "audio", ext: "wav", alpha: null }),
  c({ id: "mp3", label: "MP3", hint: "ed.mp3_sub", kind: "audio", ext: "mp3", alpha: null, needs: "libmp3lame" }),
  c({ id: "m4a", label: "M4A · AAC", hint: "ed.m4a_sub", kind: "audio", ext: "m4a", alpha: null }),
  c({ id: "flac", label: "FLAC", hint: "ed.flac_sub", kind: "audio", ext: "flac", alpha: null, needs: "flac" }),
  c({ id: "opus", label: "Opus", hint: "ed.opus_sub", kind: "audio", ext: "opus", alpha: null, needs: "libopus" }),
  c({ id: "webp", label: "ed.webp_seq", hint: "ed.webp_seq_sub", kind: "sequence", alpha: "optional" }),
  c({ id: "exr", label: "ed.exr_seq", hint: "ed.exr_seq_sub", kind: "sequence", alpha: "optional", internal: true }),
];

export interface QualityDef {
  id: "high" | "normal" | "light";
  label: string;
  hint: string;
  value: number;
}

export const QUALITY: readonly QualityDef[] = [
  { id: "high", label: "ed.high_q", hint: "ed.high_q_sub", value: 18 },
  { id: "normal", label: "ed.medium_q", hint: "ed.mid_q_sub", value: 22 },
  { id: "light", label: "ed.low_q", hint: "ed.low_q_sub", value: 27 },
];

export interface ProfileDef {
  id: string;
  /** A dictionary key when it starts with "ed.", else the label. */
  label: string;
}

export const PROFILES: Readonly<Record<"h264" | "prores" | "dnxhr", readonly ProfileDef[]>> = {
  h264: [
    { id: "", label: "ed.prof_auto" },
    { id: "baseline", label: "Baseline" },
    { id: "main", label: "Main" },
    { id: "high", label: "High" },
  ],
  prores: [
    { id: "proxy", label: "422 Proxy" },
    { id: "lt", label: "422 LT" },
    { id: "422", label: "422" },
    { id: "hq", label: "422 HQ" },
    { id: "4444", label: "4444" },
    { id: "4444xq", label: "4444 XQ" },
  ],
  dnxhr: [
    { id: "lb", label: "LB" },
    { id: "sq", label: "SQ" },
    { id: "hq", label: "HQ" },
    { id: "hqx", label: "HQX" },
    { id: "444", label: "444" },
  ],
};

const ALPHA_PROFILES = ["4444", "4444xq"];

export type RateMode = "quality" | "cbr" | "vbr" | "vbr2";

export const RATE_MODES: readonly { id: RateMode; label: string; hint: string }[] = [
  { id: "quality", label: "rate.quality", hint: "rate.quality_hint" },
  { id: "cbr", label: "rate.cbr", hint: "rate.cbr_hint" },
  { id: "vbr", label: "rate.vbr1", hint: "rate.vbr1_hint" },
  { id: "vbr2", label: "rate.vbr2", hint: "rate.vbr2_hint" },
];

const endsWithAny = (name: string, ends: readonly string[]) => ends.some((e) => name.endsWith(e));

/** Whether the encoder can run the rate mode. */
export function encoderSupports(encoder: string, mode: RateMode): boolean {
  switch (mode) {
    case "quality":
      return true;
    case "cbr":
      return encoder === "libx264" || encoder === "libx265" || endsWithAny(encoder, ["_nvenc", "_qsv", "_amf"]);
    case "vbr":
      return encoderSupports(encoder, "cbr") || encoder === "libsvtav1" || encoder === "libaom-av1" || encoder.endsWith("_videotoolbox");
    case "vbr2":
      return encoder === "libx264" || encoder === "libx265" || encoder.endsWith("_nvenc");
  }
}

const SOFT: Readonly<Record<string, string>> = { h264: "libx264", h264mov: "libx264", h265: "libx265", h265mov: "libx265", av1: "libsvtav1" };

/** The format's software encoder, or null when its rate is not controlled by a bit rate. */
export const softEncoder = (id: string): string | null => SOFT[codecDef(id).id] ?? null;

export const HW_FAMILIES: Readonly<Record<"h264" | "h265" | "av1", readonly string[]>> = {
  h264: ["h264_nvenc", "h264_qsv", "h264_amf", "h264_videotoolbox"],
  h265: ["hevc_nvenc", "hevc_qsv", "hevc_amf", "hevc_videotoolbox"],
  av1: ["av1_nvenc", "av1_qsv", "av1_amf"],
};

export const AUDIO_CODECS: Readonly<Record<string, readonly string[]>> = {
  mp4: ["aac"],
  mov: ["pcm16", "pcm24", "aac"],
  webm: ["opus"],
  mkv: ["pcm16", "pcm24", "flac"],
  wav: ["pcm16", "pcm24", "pcm32f"],
  mp3: ["mp3"],
  m4a: ["aac"],
  flac: ["flac"],
  opus: ["opus"],
};

export const AUDIO_KBPS: Readonly<Record<string, number>> = { aac: 192, opus: 160, mp3: 320 };

/** The container's allowed audio codecs, the default first; empty for formats without sound. */
export const audioCodecsFor = (id: string): readonly string[] => (hasAudioTrack(id) ? (AUDIO_CODECS[codecExt(id)] ?? []) : []);

// ---- queries ----

/** Ids are matched ignoring ASCII letter case; an unknown id reads as the first entry. */
export function codecDef(id: unknown): CodecDef {
  const key = typeof id === "string" ? id.replace(/[A-Z]/g, (ch) => ch.toLowerCase()) : "";
  return CODECS.find((d) => d.id === key) ?? CODECS[0]!;
}

export const codecExt = (id: string): string => codecDef(id).ext;
export const isSequence = (id: string): boolean => codecDef(id).kind === "sequence";
export const isAudioOnly = (id: string): boolean => codecDef(id).kind === "audio";
export const hasAudioTrack = (id: string): boolean => !isSequence(id) && !codecDef(id).silent;

/** Whether the installed encoder tool offers what the format needs. */
export function codecBuilt(id: string, names: readonly string[]): boolean {
  const need = codecDef(id).needs;
  return !need || names.includes(need);
}

export function profilesFor(id: string): readonly ProfileDef[] | null {
  const p = codecDef(id).profiles;
  return p ? PROFILES[p] : null;
}

export function defaultProfile(id: string): string {
  const d = codecDef(id);
  return d.defaultProfile ?? profilesFor(id)?.[0]?.id ?? "";
}

export const depthAsk = (id: string): boolean => !!codecDef(id).depths;

export function depthsFor(id: string, encoders: readonly string[]): readonly number[] | null {
  const d = codecDef(id);
  if (!d.depths) return null;
  if (d.id === "av1") return encoders.includes("libsvtav1") || encoders.includes("libaom-av1") ? [8, 10] : null;
  return d.depths;
}

export const gopAsk = (id: string): boolean => codecDef(id).gop === true;

export function alphaMode(id: string, profile?: string | null): "optional" | "always" | null {
  const d = codecDef(id);
  if (d.alpha !== "profiles") return d.alpha;
  return ALPHA_PROFILES.includes(profile || defaultProfile(id)) ? "optional" : null;
}

// ---- hardware ----

export function hwFamily(id: string): "h264" | "h265" | "av1" | null {
  const d = codecDef(id).id;
  if (d === "h264" || d === "h264mov") return "h264";
  if (d === "h265" || d === "h265mov") return "h265";
  return d === "av1" ? "av1" : null;
}

/** The hardware encoders among the names, in family order. */
export const candidates = (names: readonly string[]): string[] => Object.values(HW_FAMILIES).flat().filter((n) => names.includes(n));

/** The first encoder of the format's family the tool lists (and, with a tested list, passed its test). */
export function hwFor(id: string, names: readonly string[], tested: readonly string[] | null): string | null {
  const fam = hwFamily(id);
  if (!fam) return null;
  return HW_FAMILIES[fam].find((n) => names.includes(n) && (!tested || tested.includes(n))) ?? null;
}

export interface EncoderTestCache {
  version: string;
  ffmpeg: string | null;
  asked: readonly string[];
  ok: readonly string[];
}

/** Whether a stored encoder test still applies to this program version, tool and asked list. */
export function cacheFits(cache: EncoderTestCache | null | undefined, version: string, ffmpeg: string | null | undefined, asked: readonly string[]): boolean {
  if (!cache) return false;
  return cache.version === version && (cache.ffmpeg ?? "") === (ffmpeg ?? "") && cache.asked.length === asked.length && cache.asked.every((n, i) => n === asked[i]);
}

/** Whether a rate mode can be used, with the reason key when not. */
export function rateModeAvailable(id: string, mode: RateMode, hw: string | null): { ok: boolean; why?: "rate.why_format" | "rate.why_soft" | "rate.why_hw"; name?: string } {
  const soft = softEncoder(id);
  if (!soft) return mode === "quality" ? { ok: true } : { ok: false, why: "rate.why_format" };
  if (!encoderSupports(soft, mode)) return { ok: false, why: "rate.why_soft", name: soft };
  if (hw && !encoderSupports(hw, mode)) return { ok: false, why: "rate.why_hw", name: hw };
  return { ok: true };
}
