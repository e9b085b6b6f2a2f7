// The releases as framed sections, newest first: a header that opens and
// closes the section, and the items grouped by kind.
import { useState } from "react";
import { locale, plural, t, useLanguage, type Language } from "../../core/texts";
import { marked } from "../marks";
import type { ItemKind, ReleaseEntry } from "./changelog";
import type { ServiceRelease } from "./fetchReleases";
import { releaseTextItems } from "./releaseText";
import "./ReleaseList.css";

export type ShownRelease = ReleaseEntry | ServiceRelease;

export const KIND_ORDER: readonly ItemKind[] = ["new", "improved", "fixed", "changes"];

interface Row {
  version: string;
  date: string;
  items: { type: ItemKind; text: string }[];
}

function rowOf(r: ShownRelease, lang: Language): Row {
  if ("notes" in r) {
    const items = r.notes.map((n) => ({ type: n.type, text: lang === "en" && n.textEn ? n.textEn : n.text }));
    return { version: r.version, date: r.date, items };
  }
  return { version: r.version, date: r.date, items: releaseTextItems(r.text, lang, r.textEn) };
}

/** The rows to show: service releases read in the language, releases without items left out. */
export function releaseRows(releases: readonly ShownRelease[], lang: Language): Row[] {
  return releases.map((r) => rowOf(r, lang)).filter((r) => r.items.length > 0);
}

/** A day "YYYY-MM-DD" as day, month name and year; any other text as it is. */
export function releaseDate(text: string, lang: Language): string {
  const day = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text.trim());
  const when = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : text.length > 10 ? new Date(text) : null;
  if (!when || Number.isNaN(when.getTime())) return text;
  return new Intl.DateTimeFormat(locale(lang), { day: "numeric", month: "long", year: "numeric" }).format(when);
}

function countText(n: number, lang: Language): string {
  return `${n} ${plural(n, t("rel.count.one"), t("rel.count.few"), t("rel.count.many"), lang)}`;
}

function Section({ row, open, onToggle, lang }: { row: Row; open: boolean; onToggle: () => void; lang: Language }) {
  return (
    <section className="qn-rel" data-relnote={row.version} data-open={open ? "" : undefined}>
      <button type="button" className="qn-rel__head" aria-expanded={open} onClick={onToggle}>
        <span className="qn-rel__caret" aria-hidden="true">
          {open ? "▾" : "▸"}
        </span>
        <span className="qn-rel__version">{row.version}</span>
        {row.date && <span className="qn-rel__date">{releaseDate(row.date, lang)}</span>}
        <span className="qn-rel__count">{countText(row.items.length, lang)}</span>
      </button>
      {open && (
        <div className="qn-rel__body">
          {KIND_ORDER.map((kind) => {
            const items = row.items.filter((i) => i.type === kind);
            if (items.length === 0) return null;
            return (
              <div key={kind} className="qn-rel__group" data-relkind={kind}>
                <div className={`qn-rel__kind qn-rel__kind--${kind}`}>{t(`rel.kind.${kind}`)}</div>
                <ul className="qn-rel__items">
                  {items.map((item, i) => (
                    <li key={i}>{marked(item.text, false)}</li>
                  ))}
                </ul>
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}

export interface ReleaseListProps {
  releases: readonly ShownRelease[];
  /** Every section open; otherwise only the first. */
  allOpen?: boolean;
  empty?: string;
}

export function ReleaseList({ releases, allOpen = false, empty }: ReleaseListProps) {
  const lang = useLanguage();
  const rows = releaseRows(releases, lang);
  const [toggled, setToggled] = useState<ReadonlySet<string>>(() => new Set());
  if (rows.length === 0) return <p className="qn-rel-empty">{empty ?? t("rel.none")}</p>;
  const flip = (key: string) =>
    setToggled((s) => {
      const next = new Set(s);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  return (
    <div className="qn-rels">
      {rows.map((row, i) => {
        const key = `${i}:${row.version}`;
        const initially = allOpen || i === 0;
        return <Section key={key} row={row} lang={lang} open={initially !== toggled.has(key)} onToggle={() => flip(key)} />;
      })}
    </div>
  );
}
