// The name of a reference or element, shown as its tag and renamed in place.
import { useState } from "react";
import { t } from "../../core/texts";
import { InlineName, type NameVerdict } from "./InlineName";
import { checkTagName, elementNameCheck, nameWhyText, tagText } from "./tags";

const MAX_TYPED = 40;

export interface RefNameEditorProps {
  /** The picture's position among the node's references; 0 for an element. */
  n: number;
  name: string;
  /** The other names of the same node (or set), which this one may not repeat. */
  taken: readonly string[];
  onRename?: ((name: string) => void) | undefined;
  /** Elements have no number to fall back on, so their name may not be emptied. */
  required?: boolean;
  title?: string;
}

function verdict(typed: string, taken: readonly string[], required: boolean): NameVerdict {
  const c = required ? elementNameCheck(typed, taken) : checkTagName(typed, taken);
  return c.ok ? { ok: true, name: c.name } : { ok: false, why: nameWhyText(c.why!) };
}

export function RefNameEditor({ n, name, taken, onRename, required = false, title }: RefNameEditorProps) {
  const [editing, setEditing] = useState(false);
  const tag = tagText(n, name);
  if (editing)
    return (
      <InlineName
        initial={name}
        check={(typed) => verdict(typed, taken, required)}
        clean={(typed) => typed.replace(/^@+/u, "")}
        onDone={(next) => {
          setEditing(false);
          if (next !== null && next !== name) onRename?.(next);
        }}
        maxLength={MAX_TYPED}
        placeholder={n > 0 ? `Image${n}` : undefined}
        prefix="@"
        className="qn-refname"
        inputData={{ "data-ref-name-input": "" }}
        whyData={{ "data-ref-name-why": "" }}
      />
    );
  const start = () => onRename && setEditing(true);
  return (
    <span className="qn-refname">
      <button type="button" className="qn-refname__tag" data-ref-name={tag} title={title ?? t("tags.ref_tip", { v0: tag })} onClick={start} onDoubleClick={start} disabled={!onRename}>
        {tag}
      </button>
    </span>
  );
}
