// What the encoder section decides: the origin's label, the hardware
// encoders worth trying, whether a stored test result still holds, the one
// test run at a time, and whether the newer build is offered.
import type { Rec } from "../../core/model/types";
import type { FfmpegOffer, FfmpegStatus } from "../../core/native/media";
import { t } from "../../core/texts";

const ORIGINS: Readonly<Record<string, string>> = {
  settings: "ff.origin.settings",
  resources: "ff.origin.resources",
  app: "ff.origin.app",
  path: "ff.origin.path",
  download: "ff.origin.download",
};

/** A known origin in words; any other value as it came. */
export function originLabel(origin: string | null | undefined): string {
  if (!origin) return "";
  return Object.hasOwn(ORIGINS, origin) ? t(ORIGINS[origin]!) : origin;
}

/** The version out of ffmpeg's first line ("ffmpeg version 5.1.9-0+deb12u1 Copyright …"); another text as it is. */
export function shortVersion(version: string | null | undefined): string {
  const text = (version ?? "").trim();
  return /\bversion\s+(\S+)/.exec(text)?.[1] ?? text;
}

/** Version, origin and path of a found tool, joined by " · ". */
export function statusDetail(status: FfmpegStatus): string {
  return [shortVersion(status.version) || t("ff.no_version"), originLabel(status.origin), status.ffmpeg ?? ""].filter((p) => p !== "").join(" · ");
}

/** By family, in the order they are tried. */
export const HW_CANDIDATES: readonly string[] = [
  "h264_nvenc", "h264_qsv", "h264_amf", "h264_videotoolbox",
  "hevc_nvenc", "hevc_qsv", "hevc_amf", "hevc_videotoolbox",
  "av1_nvenc", "av1_qsv", "av1_amf",
];

/** The candidates this ffmpeg lists, in the list's order. */
export function candidatesOf(listed: readonly string[]): string[] {
  const have = new Set(listed);
  return HW_CANDIDATES.filter((name) => have.has(name));
}

export interface HwResult {
  app: string;
  ffmpeg: string;
  asked: string[];
  ok: string[];
  at: string;
}

const texts = (v: unknown): string[] | null => (Array.isArray(v) && v.every((x) => typeof x === "string") ? (v as string[]) : null);

/** The stored result in its form, or null. */
export function storedHw(settings: Rec): HwResult | null {
  const v = settings.hwEncoders;
  if (typeof v !== "object" || v === null) return null;
  const r = v as Rec;
  const asked = texts(r.asked);
  const ok = texts(r.ok);
  if (typeof r.app !== "string" || typeof r.ffmpeg !== "string" || !asked || !ok) return null;
  return { app: r.app, ffmpeg: r.ffmpeg, asked, ok, at: typeof r.at === "string" ? r.at : "" };
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/** A stored result serves only for the same program, the same ffmpeg and the same candidates. */
export function reusable(stored: HwResult | null, app: string, ffmpeg: string, asked: readonly string[]): boolean {
  return stored !== null && stored.app === app && stored.ffmpeg === ffmpeg && sameList(stored.asked, asked);
}

export interface HwTestDeps {
  status: FfmpegStatus;
  app: string;
  stored: HwResult | null;
  force: boolean;
  test(encoder: string): Promise<boolean>;
  /** Told the candidate being tried. */
  trying?(encoder: string): void;
  now?(): Date;
}

/** The result to keep, or the stored one when it still holds (null: nothing to keep). */
async function testOnce(deps: HwTestDeps): Promise<HwResult | null> {
  const asked = deps.status.available ? candidatesOf(deps.status.encoders) : [];
  const ffmpeg = deps.status.version ?? "";
  if (!deps.force && reusable(deps.stored, deps.app, ffmpeg, asked)) return deps.stored;
  const at = (deps.now ?? (() => new Date()))().toISOString();
  if (!deps.status.available || asked.length === 0) return { app: deps.app, ffmpeg, asked, ok: [], at };
  const ok: string[] = [];
  for (const encoder of asked) {
    deps.trying?.(encoder);
    if (await deps.test(encoder).catch(() => false)) ok.push(encoder);
  }
  return { app: deps.app, ffmpeg, asked, ok, at };
}

let current: Promise<HwResult | null> | null = null;

/** One test at a time: a request while one runs waits for it and gets its result. */
export function runHwTest(deps: HwTestDeps): Promise<HwResult | null> {
  if (current) return current;
  const run = testOnce(deps).finally(() => {
    current = null;
  });
  current = run;
  return run;
}

/** The offer is shown for a newer build the user has not postponed. */
export function offerShown(offer: FfmpegOffer | null, skipped: unknown): boolean {
  return offer !== null && offer.update && offer.version !== (typeof skipped === "string" ? skipped : "");
}
