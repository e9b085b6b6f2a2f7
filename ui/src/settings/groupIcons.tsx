// One small line icon per menu group, drawn in the text colour of its button.
import type { ReactNode } from "react";

const PATHS: Readonly<Record<string, string>> = {
  general: "M4 7h10M18 7h2M4 17h4M12 17h8M16 5v4M10 15v4",
  work: "M4 8h16v11H4zM9 8V5h6v3M4 13h16",
  tools: "M14.5 5.5a3.5 3.5 0 0 0 4 4L11 17a2 2 0 1 1-3-3l7.5-7.5a3.5 3.5 0 0 0-1-1z",
  ai: "M12 3l1.8 4.7L18.5 9.5l-4.7 1.8L12 16l-1.8-4.7L5.5 9.5l4.7-1.8zM18 15l.8 2.2L21 18l-2.2.8L18 21l-.8-2.2L15 18l2.2-.8z",
  connect: "M9 15l6-6M10.5 6.5l1.5-1.5a4 4 0 0 1 6 6l-1.5 1.5M13.5 17.5L12 19a4 4 0 0 1-6-6l1.5-1.5",
  system: "M4 5h16v11H4zM9 20h6M12 16v4",
  account: "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM5 20c1-3.5 3.8-5 7-5s6 1.5 7 5",
};

export function GroupIcon({ id }: { id: string }): ReactNode {
  const d = PATHS[id];
  if (!d) return null;
  return (
    <svg className="qs-group__icon" width={15} height={15} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      <path d={d} />
    </svg>
  );
}
