// The shared frame of an area's empty state: a large drawing of the area,
// the title and a hint. Each area module brings its own drawing.
import type { ReactNode } from "react";
import type { KestrixDocument, WorkspaceTab } from "../../core/model/types";
import "./AreaEmpty.css";

export interface AreaEmptyProps {
  /** The area's label; the title when nothing more specific is given. */
  label: string;
  /** What is open there, for example the active tab's label. */
  title?: string;
  hint: string;
  /** The document and the tab whose object the workspace shows. */
  doc?: KestrixDocument;
  tab?: WorkspaceTab | null;
  /** The review area shows the sessions of no task. */
  free?: boolean;
  /** The review area shows the one session of an exchange thread (or of the answer to a version). */
  exchange?: { threadId: number; versionId?: number | null; onBack: () => void } | null;
  /** The root's hand-offs between areas (the root's own record, seen here by what the areas call). */
  handoffs?: AreaHandoffs | undefined;
}

/** A board item as it is handed on; the board owns the rest of its shape. */
interface HandedItem {
  id: string;
  type: string;
}

// Said by shape, not imported: the canvas's index would bring the notes back round to the frame.
export interface HandedReview {
  id: string;
  name: string;
  versionN: number;
  versions: number;
  pins: number;
  marks: Array<{ id: string; n: number; x: number | null; y: number | null; text: string; status: string; color: string }>;
  open: () => void;
}

export interface AreaHandoffs {
  bookReviewMinutes(line: { minutes: number; title?: string | null }): Promise<boolean>;
  sendFrameToEdit(tab: WorkspaceTab, pageId: string, frame: HandedItem, items?: readonly HandedItem[]): Promise<void>;
  unlinkFrame(tab: WorkspaceTab, pageId: string, frame: HandedItem): Promise<void>;
  sendToReview(tab: WorkspaceTab, pageId: string, shots: ReadonlyArray<{ item: HandedItem | null | undefined; shot: { src: string; w: number; h: number; name?: string } | null | undefined }>): Promise<string | null>;
  reviewOfItem(tab: WorkspaceTab | null, pageId: string, itemId: string, sesId?: string | null): HandedReview | null;
  [handoff: string]: unknown;
}

export function AreaEmpty({ area, drawing, label, title, hint }: AreaEmptyProps & { area: string; drawing: ReactNode }) {
  return (
    <div className="qn-empty" data-area-empty={area}>
      <div className="qn-empty__drawing" aria-hidden="true">
        {drawing}
      </div>
      <h2 className="qn-empty__title">{title || label}</h2>
      <p className="qn-empty__hint">{hint}</p>
    </div>
  );
}

/** The drawing's frame: 120 px, soft strokes, accent parts marked with the class qn-empty__accent. */
export function Drawing({ children }: { children: ReactNode }) {
  return (
    <svg
      width="120"
      height="120"
      viewBox="0 0 120 120"
      fill="none"
      stroke="currentColor"
      strokeWidth={2.2}
      strokeLinecap="round"
      strokeLinejoin="round"
      focusable="false"
    >
      {children}
    </svg>
  );
}
