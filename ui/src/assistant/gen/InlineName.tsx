// A name typed in place: Enter confirms a valid one, Escape cancels, and
// leaving confirms when valid and cancels otherwise; a refused name shows
// its reason under the input.
import { useRef, useState, type ReactNode } from "react";

export type NameVerdict = { ok: true; name: string } | { ok: false; why: string };

export interface InlineNameProps {
  initial: string;
  check: (typed: string) => NameVerdict;
  /** The accepted name, or null when the edit was cancelled. */
  onDone: (name: string | null) => void;
  maxLength: number;
  placeholder?: string | undefined;
  /** What is typed, cleaned before it is checked (e.g. leading "@" dropped). */
  clean?: (typed: string) => string;
  prefix?: ReactNode;
  className: string;
  inputData: Record<`data-${string}`, string>;
  whyData: Record<`data-${string}`, string>;
}

export function InlineName({ initial, check, onDone, maxLength, placeholder, clean, prefix, className, inputData, whyData }: InlineNameProps) {
  const [typed, setTyped] = useState(initial);
  // The input's own blur when it goes must not confirm a cancelled edit.
  const done = useRef(false);
  const verdict = check(typed);
  const finish = (keep: boolean) => {
    if (done.current) return;
    done.current = true;
    onDone(keep && verdict.ok ? verdict.name : null);
  };
  return (
    <span className={className}>
      <span className={`${className}__edit`}>
        {prefix}
        <input
          autoFocus
          {...inputData}
          value={typed}
          maxLength={maxLength}
          placeholder={placeholder}
          aria-invalid={!verdict.ok}
          onChange={(e) => setTyped(clean ? clean(e.target.value) : e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              if (verdict.ok) finish(true);
            } else if (e.key === "Escape") finish(false);
            else return;
            e.preventDefault();
            e.stopPropagation();
          }}
          onBlur={() => finish(verdict.ok)}
        />
      </span>
      {!verdict.ok && (
        <span className="qn-refname__why" {...whyData}>
          {verdict.why}
        </span>
      )}
    </span>
  );
}
