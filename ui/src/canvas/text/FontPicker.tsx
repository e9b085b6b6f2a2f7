// The font picker of the selected texts: the family button with its
// searchable list, the style button with the family's variants. Hovering an
// entry previews it on the texts; Alt with the wheel over a button steps to
// the next or previous entry and applies it.
import { useEffect, useMemo, useState, type CSSProperties, type WheelEvent } from "react";
import type { FontFamily, FontVariant } from "../../core/native/desktop";
import { useSlice } from "../../core/store/observable";
import type { BoardEditor } from "../board/editor";
import { fontFamilyList, quotedFamily } from "../draw/textStyle";
import { num, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { sharedRun, useSelectedRuns, useTextWriter } from "./textWriter";
import type { RunStyle } from "./richText";
import { cvText } from "../texts";
import { defaultVariant, fontFields, fontList, loadFonts, matchingVariant, searchFonts } from "./fonts";

const faceOf = (f: FontFamily, v: FontVariant | null): CSSProperties => ({
  fontFamily: fontFamilyList(f.name, v?.css ?? ""),
  fontWeight: v?.weight ?? 400,
  fontStyle: v?.italic ? "italic" : "normal",
});

/** The family list the selected runs share: undefined when none sets one, null when they differ. */
function sharedFamily(styles: readonly RunStyle[]): string | null | undefined {
  const lists = new Set(styles.map((s) => s["font-family"]));
  if (lists.size > 1) return null;
  return [...lists][0];
}

export function FontPicker({ editor, texts }: { editor: BoardEditor; texts: readonly CanvasItem[] }) {
  const { families, loaded } = useSlice(fontList, (s) => s);
  const [open, setOpen] = useState<"family" | "style" | null>(null);
  const [query, setQuery] = useState("");
  const ids = useMemo(() => texts.map((t) => t.id), [texts]);
  const writer = useTextWriter(editor, ids);
  const runs = useSelectedRuns(editor, texts);
  useEffect(() => void loadFonts(), []);
  useEffect(() => () => writer.stopPreview(), []); // eslint-disable-line react-hooks/exhaustive-deps
  const first = texts[0];
  if (!first) return null;
  const runFamily = runs ? sharedFamily(runs.styles) : undefined;
  const name = runFamily === undefined ? text(first.font).trim() : runFamily === null ? "" : (families.find((f) => runFamily.includes(quotedFamily(f.name)))?.name ?? text(first.font).trim());
  const family = families.find((f) => f.name === name) ?? null;
  const weight = (runs ? sharedRun(runs.values, "weight") : null) ?? num(first.weight, 400);
  const italic = (runs ? sharedRun(runs.values, "italic") : null) ?? first.italic === true;
  const variant = family ? matchingVariant(family, weight, italic) : null;
  const shown = searchFonts(families, query);
  const close = () => {
    writer.stopPreview();
    setOpen(null);
  };
  const pickFamily = (f: FontFamily) => {
    writer.apply(fontFields(f, defaultVariant(f)));
    close();
  };
  const pickVariant = (v: FontVariant) => {
    if (!family) return;
    writer.apply(fontFields(family, v));
    close();
  };
  const step = <T,>(list: readonly T[], at: number, e: WheelEvent, use: (x: T) => void) => {
    if (!e.altKey || list.length === 0) return;
    e.preventDefault();
    const next = list[(Math.max(-1, at) + (e.deltaY > 0 ? 1 : -1) + list.length) % list.length]!;
    use(next);
  };
  return (
    <div className="cv-font" data-font-picker onMouseLeave={() => writer.stopPreview()}>
      <button
        type="button"
        className="cv-font__family"
        data-font-family
        style={family ? faceOf(family, defaultVariant(family)) : undefined}
        onClick={() => (open === "family" ? close() : setOpen("family"))}
        onWheel={(e) => step(families, families.findIndex((f) => f.name === name), e, (f) => writer.apply(fontFields(f, defaultVariant(f))))}
      >
        {!loaded ? cvText("font.loading") : runFamily === null ? "" : name || "Montserrat"}
      </button>
      <button
        type="button"
        className="cv-font__style"
        data-font-style
        disabled={!family}
        style={family ? faceOf(family, variant) : undefined}
        onClick={() => (open === "style" ? close() : setOpen("style"))}
        onWheel={(e) => family && step(family.variants, variant ? family.variants.indexOf(variant) : -1, e, (v) => writer.apply(fontFields(family, v)))}
      >
        {variant?.label || cvText("font.regular")}
      </button>
      {open === "family" && (
        <div className="cv-font__list" data-font-list onMouseLeave={() => writer.stopPreview()}>
          <input className="cv-font__search" data-font-search autoFocus placeholder={cvText("font.search")} value={query} onChange={(e) => setQuery(e.target.value)} onKeyDown={(e) => e.key === "Escape" && close()} />
          <div className="cv-font__rows">
            {shown.map((f) => (
              <button key={f.name} type="button" className="cv-font__row" data-font-row={f.name} aria-selected={f.name === name} style={faceOf(f, defaultVariant(f))} onMouseEnter={() => writer.preview(fontFields(f, defaultVariant(f)))} onClick={() => pickFamily(f)}>
                {f.name}
              </button>
            ))}
          </div>
        </div>
      )}
      {open === "style" && family && (
        <div className="cv-font__list cv-font__list--style" data-style-list onMouseLeave={() => writer.stopPreview()}>
          {family.variants.map((v, i) => (
            <button key={`${v.css}:${i}`} type="button" className="cv-font__row" aria-selected={v === variant} style={faceOf(family, v)} onMouseEnter={() => writer.preview(fontFields(family, v))} onClick={() => pickVariant(v)}>
              {v.label || cvText("font.regular")}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
