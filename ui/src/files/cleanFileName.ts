// A user's text made safe as one part of a file name, exactly as the native
// side makes it, so that a preview shows the name that reaches the disk.
import { t } from "../core/texts";

// Unicode's White_Space, which the native trim uses (not JavaScript's trim:
// that one also drops U+FEFF and keeps U+0085).
const WHITE = "\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000";
const EDGES = new RegExp(`^[${WHITE}]+|[${WHITE}]+$`, "g");
// ASCII letters in any case only: "ı" or "ſ" never make a device name.
const DEVICE = /^(?:[Cc][Oo][Nn]|[Pp][Rr][Nn]|[Aa][Uu][Xx]|[Nn][Uu][Ll]|(?:[Cc][Oo][Mm]|[Ll][Pp][Tt])[1-9\u00B9\u00B2\u00B3]) *$/;

/**
 * The double quote, * / : < > ? \ | and every control character below U+0020
 * become "_"; white space is trimmed at both ends, then trailing dots are cut;
 * "Задача" when nothing is left; a Windows device name is mended as
 * mendDeviceName does.
 */
export function cleanFileName(text: string): string {
  // eslint-disable-next-line no-control-regex
  const kept = text.replace(/["*/:<>?\\|\u0000-\u001F]/g, "_").replace(EDGES, "").replace(/\.+$/, "");
  if (kept === "") return t("kind.task_title");
  return mendDeviceName(kept);
}

/**
 * The name with "_" after a Windows device name (CON, PRN, AUX, NUL,
 * COM1–9, LPT1–9, the digit also ¹ ² ³) that stands before its first dot,
 * trailing blanks ignored: "con.txt" becomes "con_.txt", "nulls" stays.
 */
export function mendDeviceName(name: string): string {
  const dot = name.indexOf(".");
  const head = dot < 0 ? name : name.slice(0, dot);
  return DEVICE.test(head) ? `${head}_${name.slice(head.length)}` : name;
}
