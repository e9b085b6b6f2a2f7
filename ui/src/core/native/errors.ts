// Machine-readable error codes from native commands, turned into texts a
// user can act on. These never fail: anything unknown is shown as it came.
import { hasText, translate } from "../texts";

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
  // The key does not fit; a 404 is an address the service lacks.
  "http:401": "net.err.key_bad",
  "http:403": "net.err.key_bad",
  "http:404": "net.err.no_route",
  "no_key": "net.err.no_key",
  "support:no_key": "net.err.no_key",
  "key_store": "net.err.key_store",
  "mirror:on": "mirror.on",
  "mirror:absent": "mirror.absent",
  "mirror:down": "mirror.down",
  "disk:low": "disk.err.low",
  "cancelled": "net.err.cancelled",
  "gen:expired": "agg.err.expired",
  "web:not_image": "cv.drop.not_image",
  "web:scheme": "cv.drop.not_image",
  "web:too_big": "cv.drop.too_big",
};

// English texts of the transport library and the key store, where an older
// answer or a detail still carries one: read by what they mean.
const FOREIGN: ReadonlyArray<[RegExp, string]> = [
  [/no entry in the secret service|no secret service|secret service/i, "net.err.key_store"],
  [/certificate|ssl peer|cert verify/i, "net.err.cert"],
  [/could not resolve|couldn't resolve|name or service not known|no such host/i, "net.err.dns"],
  [/timed out|timeout/i, "net.err.timeout"],
  [/ssl|tls|handshake/i, "net.err.tls"],
  [/failed to connect|couldn't connect|could not connect|connection refused|connection reset|unreachable/i, "net.err.connect"],
];

/** A system error "<English text> (os error N)" in the user's words, wherever it stands in a text. */
export function osErrorText(text: string): string {
  return text.replace(/[A-Za-z][A-Za-z ,.'-]*\(os error (\d+)\)/g, (_, n: string) =>
    hasText(`os.err.${n}`) ? translate(`os.err.${n}`) : translate("os.err.other", { v0: n }),
  );
}

const sentence = (text: string): string => {
  const t = text.trim().replace(/[.:]+$/u, "");
  return t.charAt(0).toLocaleUpperCase() + t.slice(1);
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
  if (text.startsWith("web:net:")) return translate("cv.drop.fetch_failed");
  // "<sentence>: <code>": the sentence, then what the code means.
  const tail = /^(.*[^\s:]):\s*((?:net|http):[a-z0-9:]+)$/su.exec(text);
  if (tail?.[1] && tail[2]) {
    const meant = errorText(tail[2]);
    if (meant !== tail[2]) return translate("net.err.with", { v0: sentence(tail[1]), v1: meant });
  }
  const foreign = (part: string): string | null => {
    if (/[А-Яа-яЁё]/u.test(part)) return null;
    for (const [test, key] of FOREIGN) if (test.test(part)) return translate(key);
    return null;
  };
  const whole = foreign(text);
  if (whole) return whole;
  // "<Russian sentence>: <English text of a library>".
  const cut = /^(.*[А-Яа-яЁё][^:]*?):\s+([^А-Яа-яЁё]+)$/su.exec(text);
  const meant = cut?.[2] ? foreign(cut[2]) : null;
  if (cut?.[1] && meant) return translate("net.err.with", { v0: sentence(cut[1]), v1: meant });
  return osErrorText(text);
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
  "dl:none": "dl.err.none",
  "dl:cancelled": "dl.err.cancelled",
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
    if (text.startsWith(prefix)) return translate(key, { v0: osErrorText(text.slice(prefix.length)) });
  return errorText(text);
}

// Codes that mean the download never reached anything: on an install these
// are a missing connection, whatever the transport called it.
const OFFLINE = new Set(["net:dns", "net:connect", "net:timeout", "net:other"]);

/** An install's failure in the user's words: a lost connection says so and points at «Повторить». */
export function installErrorText(error: unknown): string {
  const text = messageOf(error);
  if (OFFLINE.has(text)) return translate("dl.err.offline");
  // The wait is not counted down on a kept message: it only says a retry needs a moment.
  if (/^net:cooldown:-?\d+$/.test(text)) return translate("dl.err.offline_wait");
  return downloadErrorText(text);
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
  return translate("wiz.store.failed", { v0: errorText(text) });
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
  if (text.startsWith("ffmpeg:io:")) return translate("ff.err.io", { v0: osErrorText(text.slice("ffmpeg:io:".length)) });
  return downloadErrorText(text);
}
