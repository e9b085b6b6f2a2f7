// The support state as a React value.
import { useEffect, useState } from "react";
import { currentLanguage, t } from "../../core/texts";
import { supportSnapshot, supportSubscribe, type SupportSnapshot } from "../inbox/state";

export function useSupportSnapshot(): SupportSnapshot {
  const [snap, setSnap] = useState(supportSnapshot);
  useEffect(() => {
    setSnap(supportSnapshot());
    return supportSubscribe(setSnap);
  }, []);
  return snap;
}

/** Whether any request has an unread answer (the dot on the settings buttons). */
export function useSupportUnread(): boolean {
  return useSupportSnapshot().unread;
}

// One pair of formatters per language: building one costs about a
// millisecond in the web view, and a long inbox shows hundreds of times.
const formats = new Map<string, { date: Intl.DateTimeFormat; time: Intl.DateTimeFormat }>();

function formatsFor(locale: string) {
  let f = formats.get(locale);
  if (!f) {
    f = {
      date: new Intl.DateTimeFormat(locale, { day: "2-digit", month: "2-digit", year: "2-digit" }),
      time: new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }),
    };
    formats.set(locale, f);
  }
  return f;
}

/** Short date and short time in the interface language. */
export function supportDateTime(ms: number): string {
  if (ms <= 0) return "";
  const d = new Date(ms);
  const f = formatsFor(currentLanguage() === "en" ? "en-GB" : "ru-RU");
  return `${f.date.format(d)} ${f.time.format(d)}`;
}

/** Bytes in readable units: kilobytes, or megabytes with one decimal above 1 MiB. */
export function readableSize(bytes: number): string {
  if (!(bytes > 0)) return "";
  if (bytes > 1024 * 1024) return t("fx.size_mb", { v0: (bytes / (1024 * 1024)).toFixed(1) });
  return t("fx.size_kb", { v0: String(Math.max(1, Math.round(bytes / 1024))) });
}
