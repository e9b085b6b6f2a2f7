// Machine-readable error codes from native commands, turned into texts a
// user can act on. These never fail: anything unknown is shown as it came.
import { translate } from "../texts";

/** The error's message, or the value itself as text, trimmed. */
export function messageOf(error: unknown): string {
  if (error === null || error === undefined) return "";
  if (error instanceof Error) return error.message.trim();
  if (typeof error === "object" && typeof (error as { message?: unknown }).message === "string")
    return ((error as { message: string }).message).trim();
  if (typeof error === "string") return error.trim();
  try {
    return (typeof error === "object" ? JSON.stringify(error) : String(error)).trim();
  } catch {
    return String(error).trim();
  }
}

export function waitText(seconds: number | null | undefined): string {
  const s = typeof seconds === "number" && Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  if (s < 60) return translate("net.wait.sec", { v0: s });
  return translate("net.wait.min", { v0: Math.floor(s / 60), v1: String(s % 60).padStart(2, "0") });
}

const FIXED: Readonly<Record<string, string>> = {
  "legal:offer": "legal.offer.needed",
  "mac:soon": "platform.mac_soon",
  "net:dns": "net.err.dns",
  "net:connect": "net.err.connect",
  "net:tls": "net.err.tls",
  "net:cert": "net.err.cert",
  "net:timeout": "net.err.timeout",
  "net:parse": "net.err.parse",
  "net:other": "net.err.other",
  "http:429": "net.err.busy",
};

export function errorText(error: unknown): string {
  const text = messageOf(error);
  if (text === "") return "";
  const fixed = Object.hasOwn(FIXED, text) ? FIXED[text] : undefined;
  if (fixed) return translate(fixed);
  const cooldown = /^net:cooldown:(-?\d+)$/.exec(text);
  if (cooldown) return translate("net.err.cooldown", { v0: waitText(Number(cooldown[1])) });
  const http = /^http:(\d+)$/.exec(text);
  if (http) return translate("net.err.http", { v0: http[1] });
  return text;
}

export const isNetError = (error: unknown): boolean => /^(net|http):/.test(messageOf(error));

export function retryAfterSeconds(error: unknown): number {
  const m = /^net:cooldown:(\d+)$/.exec(messageOf(error));
  return m ? Number(m[1]) : 0;
}

const DOWNLOAD_FIXED: Readonly<Record<string, string>> = {
  "dl:cut": "dl.err.cut",
  "dl:size": "dl.err.size",
  "dl:empty": "dl.err.empty",
  "dl:denied": "dl.err.denied",
};

export function downloadErrorText(error: unknown): string {
  const text = messageOf(error);
  const fixed = Object.hasOwn(DOWNLOAD_FIXED, text) ? DOWNLOAD_FIXED[text] : undefined;
  if (fixed) return translate(fixed);
  if (text === "dl:sum") return translate("dl.err.sum", { v0: "" });
  const prefixed: Array<[string, string]> = [
    ["dl:sum:", "dl.err.sum"],
    ["dl:io:", "dl.err.io"],
    ["tool:norun:", "tool.err.norun"],
  ];
  for (const [prefix, key] of prefixed)
    if (text.startsWith(prefix)) return translate(key, { v0: text.slice(prefix.length) });
  return errorText(text);
}

export function mirrorStatusText(status: unknown): string {
  const text = messageOf(status);
  if (text === "mirror:on") return translate("mirror.on");
  if (text === "mirror:absent") return translate("mirror.absent");
  if (text === "mirror:down") return translate("mirror.down");
  return "";
}

const isMac = (): boolean => typeof navigator !== "undefined" && /Mac/i.test(navigator.platform ?? "");

export function storageErrorText(error: unknown): string {
  const text = messageOf(error);
  if (text === "storage:denied") return translate(isMac() ? "wiz.store.denied_mac" : "wiz.store.denied");
  return translate("wiz.store.failed", { v0: text });
}

const FFMPEG_FIXED: Readonly<Record<string, string>> = {
  "ffmpeg:unset": "ff.err.unset",
  "ffmpeg:sum": "ff.err.sum",
  "ffmpeg:disk": "ff.err.disk",
  "ffmpeg:empty": "ff.err.empty",
  "ffmpeg:norun": "ff.err.norun",
  "ffmpeg:denied": "ff.err.denied",
};

/** The encoder tool's download codes; anything else is a general download error. */
export function ffmpegErrorText(error: unknown): string {
  const text = messageOf(error);
  const fixed = Object.hasOwn(FFMPEG_FIXED, text) ? FFMPEG_FIXED[text] : undefined;
  if (fixed) return translate(fixed);
  if (text.startsWith("ffmpeg:io:")) return translate("ff.err.io", { v0: text.slice("ffmpeg:io:".length) });
  return downloadErrorText(text);
}
