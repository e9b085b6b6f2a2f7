// The name of a reference or element, shown as its tag and renamed in place.
import { useRef, useState } from "react";
import { t } from "../../core/texts";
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

function check(typed: string, taken: readonly string[], required: boolean): { ok: true; name: string } | { ok: false; why: string } {
  const c = required ? elementNameCheck(typed, taken) : checkTagName(typed, taken);
  return c.ok ? { ok: true, name: c.name } : { ok: false, why: nameWhyText(c.why!) };
}

export function RefNameEditor({ n, name, taken, onRename, required = false, title }: RefNameEditorProps) {
  const [typed, setTyped] = useState<string | null>(null);
  const done = useRef(false);
  const tag = tagText(n, name);
  if (typed === null) {
    const start = () => {
      if (!onRename) return;
      done.current = false;
      setTyped(name);
    };
    return (
      <span className="qn-refname">
        <button type="button" className="qn-refname__tag" data-ref-name={tag} title={title ?? t("tags.ref_tip", { v0: tag })} onClick={start} onDoubleClick={start} disabled={!onRename}>
          {tag}
        </button>
      </span>
    );
  }
  const result = check(typed, taken, required);
  const finish = (keep: boolean) => {
    // The input's own blur on leaving must not confirm a cancelled edit.
    if (done.current) return;
    done.current = true;
    setTyped(null);
    if (keep && result.ok && result.name !== name) onRename?.(result.name);
  };
  return (
    <span className="qn-refname">
      <span className="qn-refname__edit">
        @
        <input
          autoFocus
          data-ref-name-input
          value={typed}
          maxLength={MAX_TYPED}
          placeholder={n > 0 ? `Image${n}` : undefined}
          aria-invalid={!result.ok}
          onChange={(e) => setTyped(e.target.value.replace(/^@+/u, ""))}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              if (result.ok) finish(true);
            } else if (e.key === "Escape") finish(false);
            else return;
            e.preventDefault();
            e.stopPropagation();
          }}
          onBlur={() => finish(result.ok)}
        />
      </span>
      {!result.ok && (
        <span className="qn-refname__why" data-ref-name-why>
          {result.why}
        </span>
      )}
    </span>
  );
}
