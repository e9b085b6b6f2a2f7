// The field that takes a new name on the board itself (a frame's title, a node group's label).
import { useEffect, useRef } from "react";
import { displayName, text } from "../model/readers";
import type { CanvasItem } from "../model/types";

/** Enter or leaving the field ends with its text, Escape with null; it answers once. */
export function NameField({ item, className, onDone }: { item: CanvasItem; className: string; onDone(id: string, v: string | null): void }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (v: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(item.id, v);
  };
  return (
    <input
      ref={ref}
      className={className}
      defaultValue={text(item.name) || displayName(item)}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(e.currentTarget.value);
        if (e.key === "Escape") finish(null);
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}
