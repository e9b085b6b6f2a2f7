// A name field of the database block: Enter leaves it, leaving it stores the
// text, and an emptied field keeps the old name.
import { useEffect, useState } from "react";

export function NameInput({ value, onCommit, className = "qn-db__input", marker }: { value: string; onCommit(name: string): void; className?: string; marker?: Record<string, string> }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const commit = () => {
    const name = text.trim();
    if (name && name !== value) onCommit(name);
    else setText(value);
  };
  return (
    <input
      className={className}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") e.currentTarget.blur();
      }}
      {...marker}
    />
  );
}
