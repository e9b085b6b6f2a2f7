// Every error code the native side can answer, read from the native sources
// themselves, must reach the Russian interface as a sentence: neither the
// code nor an English text of a library or the system may show.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { fbErrorText } from "../../review/client/texts";
import { supportErrorText } from "../../support/composer/errors";
import { downloadErrorText, errorText, ffmpegErrorText, mirrorStatusText, storageErrorText } from "./errors";

const SRC = join(__dirname, "../../../../src");

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(cpp|h)$/.test(name) ? [path] : [];
  });
}

// Literals of the form family:reason that are not error codes: URI schemes
// and address forms, event names, the prefixes codes are built from, and the
// markers inside service messages.
const NOT_CODES =
  /^(data|file|https?|about|xmlns|tel|mailto|plugin|missing|fbnested|rkn_pending|hourly_limit_reached|net|http|disk|dl|w|v|a|fbnested):$|^(about:blank|name:port(:address)?|pipe:\d|proxy:\d+|host:\d+|v:\d+|http:4|smart:skip|fbnested:\{key\})$|:(progress|delta)$/;

// Words the review code fails with that never leave the native side: the
// waiting mark of an upload and the reasons a video preparation writes into
// the network journal before it records "prep:failed".
const INNER = new Set(["prep", "nested", "missing", "out", "cancelled", "render"]);

// Review codes made on this computer, read from where the review code makes them.
const REVIEW_MAKERS = [/fb_error\("([a-z0-9_:]+)"\)/g, /Code = "([a-z0-9_:]+)"/g, /FbError\{\d+, "([a-z0-9_:]+)"/g, /(?:fail|stuck|later)\("([a-z0-9_:]+)"\)/g];

interface Found {
  code: string;
  review: boolean;
  where: string;
}

function nativeCodes(): Found[] {
  const found = new Map<string, Found>();
  for (const path of sources(SRC)) {
    const text = readFileSync(path, "utf8");
    const where = relative(SRC, path);
    const review = where.startsWith("fb/");
    for (const m of text.matchAll(/"([a-z][a-z0-9_]*:[a-z0-9_{}:]*)"/g)) {
      const code = m[1]!;
      if (!NOT_CODES.test(code)) found.set(code, { code, review: review || found.get(code)?.review === true, where });
    }
    if (!review) continue;
    for (const maker of REVIEW_MAKERS)
      for (const m of text.matchAll(maker)) if (!INNER.has(m[1]!)) found.set(m[1]!, { code: m[1]!, review: true, where });
  }
  return [...found.values()];
}

// What a placeholder or a code's open end holds when the program answers.
const OS_DETAIL = "File name too long (os error 36)";
function instances(code: string): string[] {
  const filled = code
    .replace(/\{(seconds|s|)\}/g, "12")
    .replace(/\{status\}/g, "404")
    .replace(/\{(error|detail)\}/g, OS_DETAIL)
    .replace(/\{(label|file_name|name)\}/g, "model.gguf")
    .replace(/\{message\}/g, "обращение уже закрыто");
  if (code === "http:{}" || code === "http:{status}") return ["http:401", "http:403", "http:404", "http:500", "http:429"];
  if (!filled.endsWith(":")) return [filled];
  if (filled === "support:said:") return [`${filled}обращение уже закрыто`];
  if (filled === "web:net:") return ["web:net:net:connect"];
  if (filled.endsWith("sum:")) return [`${filled}model.gguf`];
  return [`${filled}${OS_DETAIL}`];
}

// What each screen shows the code through.
function shownTexts(code: string, review: boolean): string[] {
  const family = code.slice(0, code.indexOf(":") + 1);
  const out: string[] = [];
  if (review && family !== "net:" && family !== "http:") return [fbErrorText({ code, http: 0, message: "", data: null })];
  if (family === "support:") out.push(supportErrorText(code));
  else if (family === "dl:" || family === "tool:") out.push(downloadErrorText(code));
  else if (family === "ffmpeg:") out.push(ffmpegErrorText(code));
  else if (family === "storage:") out.push(storageErrorText(code));
  else if (family === "mirror:") out.push(mirrorStatusText(code));
  else out.push(errorText(code));
  if (review || family === "net:" || family === "http:") {
    const http = /^http:(\d+)$/.exec(code);
    out.push(fbErrorText({ code, http: http ? Number(http[1]) : 0, message: "", data: null }));
  }
  return out;
}

// Latin words a Russian sentence may hold: names of products and formats.
const NAMES = new Set(["FFmpeg", "ffmpeg", "QNT", "DNS", "Gatekeeper", "macOS", "Windows", "PNG", "JPEG", "WebP", "gguf", "model"]);

function faults(code: string, text: string): string[] {
  const out: string[] = [];
  if (text.trim() === "") out.push("empty");
  if (code.includes(":") && text.includes(code)) out.push("shows the code");
  if (/\b[a-z]+(?::[a-z_]+)+\b/.test(text.replace(/https?:\/\/\S+/g, ""))) out.push("shows a code");
  if (/\{[a-zA-Z0-9_]*\}/.test(text)) out.push("an unfilled placeholder");
  const latin = (text.match(/[A-Za-z][A-Za-z'_]{2,}/g) ?? []).filter((w) => !NAMES.has(w));
  if (latin.length > 0) out.push(`English words: ${latin.join(" ")}`);
  return out;
}

describe("every native error code in the Russian interface", () => {
  const codes = nativeCodes();

  it("finds the codes in the native sources", () => {
    const names = codes.map((c) => c.code);
    // Guards the reading itself: each family the interface words is seen.
    for (const known of ["net:connect", "net:cooldown:{}", "http:{}", "support:no_key", "dl:io:", "no_key", "key_store", "disk:low"])
      expect(names).toContain(known);
  });

  it("shows each as a Russian sentence", () => {
    const bad: string[] = [];
    for (const { code, review, where } of codes)
      for (const shown of instances(code))
        for (const text of shownTexts(shown, review)) for (const f of faults(shown, text)) bad.push(`${shown} (${where}): ${f}: «${text}»`);
    expect(bad.join("\n")).toBe("");
  });

  it.each([
    ["no entry in the secret service"],
    ["Failed to connect to svc.qn.test port 443 after 0 ms: Couldn't connect to server"],
    ["Не удалось записать файл на диск: File name too long (os error 36)"],
    ["сервер недоступен: net:connect"],
    ["сервер недоступен: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"],
  ])("an English text of a library or the system as it came in older answers: %s", (raw) => {
    expect(faults(raw, errorText(raw))).toEqual([]);
  });
});
