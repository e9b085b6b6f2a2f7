// Size, line height, letter spacing and case of the selected texts. Each
// shows the value the texts share (empty where they differ) and writes one
// undo step when changed; while part of a text is selected in its field,
// the values and changes are those of the selected runs.
import { useMemo, useState } from "react";
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import {
  caseFields, caseOf, lineHeightFields, lineHeightOf, shared, SIZE_PRESETS, sizeFields, sizeOf, spacingFields, spacingOf, TEXT_CASES, type TextFields,
} from "./textFields";
import { sharedRun, useSelectedRuns, useTextWriter } from "./textWriter";

const CASE_MARK = { none: "—", upper: "AA", lower: "aa", title: "Aa" } as const;

/** A number field that writes on Enter or on leaving, and shows what the texts hold otherwise. */
function NumberField(props: { label: string; value: number | null; step: number; min?: number; max?: number; list?: string; data: string; write: (v: number) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    const v = Number(draft.replace(",", "."));
    setDraft(null);
    if (draft.trim() !== "" && Number.isFinite(v)) props.write(v);
  };
  return (
    <input
      className="cv-tctl__num"
      type="number"
      aria-label={props.label}
      title={props.label}
      data-text-control={props.data}
      step={props.step}
      min={props.min}
      max={props.max}
      list={props.list}
      value={draft ?? (props.value === null ? "" : String(props.value))}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
        if (e.key === "Escape") setDraft(null);
        e.stopPropagation();
      }}
    />
  );
}

export function TextControls({ editor, texts, sizeOnly = false }: { editor: BoardEditor; texts: readonly CanvasItem[]; sizeOnly?: boolean }) {
  const ids = useMemo(() => texts.map((t) => t.id), [texts]);
  const writer = useTextWriter(editor, ids);
  const put = (fields: TextFields | null) => fields && writer.apply(fields);
  const listId = `cv-sizes-${ids.join("-")}`;
  const textCase = shared(texts, caseOf);
  // With part of the text selected, the values are those of its runs.
  const runs = useSelectedRuns(editor, texts);
  const value = <K extends "size" | "lh" | "ls">(key: K, read: (t: CanvasItem) => number) => (runs ? sharedRun(runs.values, key) : shared(texts, read));
  return (
    <div className="cv-tctl" data-text-controls>
      <NumberField label={cvText("text.size")} data="size" value={value("size", sizeOf)} step={1} min={1} list={listId} write={(v) => put(sizeFields(v))} />
      <datalist id={listId}>
        {SIZE_PRESETS.map((s) => (
          <option key={s} value={s} />
        ))}
      </datalist>
      {!sizeOnly && (
        <>
          <NumberField label={cvText("text.line_height")} data="lh" value={value("lh", lineHeightOf)} step={0.05} min={0.5} max={4} write={(v) => put(lineHeightFields(v))} />
          <button type="button" className="cv-tctl__reset" title={cvText("text.reset")} data-text-reset="lh" onClick={() => put(lineHeightFields(null))}>↺</button>
          <NumberField label={cvText("text.spacing")} data="ls" value={value("ls", spacingOf)} step={0.1} write={(v) => put(spacingFields(v))} />
          <button type="button" className="cv-tctl__reset" title={cvText("text.reset")} data-text-reset="ls" onClick={() => put(spacingFields(null))}>↺</button>
          <div className="cv-tctl__cases" role="group">
            {TEXT_CASES.map((c) => (
              <button key={c} type="button" className="cv-tctl__case" title={cvText(`text.case_${c}`)} data-text-case={c} aria-pressed={textCase === c} onClick={() => put(caseFields(c))}>
                {CASE_MARK[c]}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
