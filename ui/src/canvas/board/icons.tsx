// Line icons of the board's tools, 18 pixels, drawn in the current colour.
import type { ReactNode } from "react";

const P: Record<string, ReactNode> = {
  select: <path d="M5 3l9 6.5-4 .8 2.4 4.6-1.8.9-2.4-4.6L5 14z" fill="currentColor" stroke="none" />,
  hand: <path d="M6.5 9V4.8a1.2 1.2 0 012.4 0V8m0-3.9V3.6a1.2 1.2 0 012.4 0V8m0-3.2a1.2 1.2 0 012.4 0V9m0-2.2a1.2 1.2 0 012.3 0V11c0 3-2 5-5 5h-.6c-2 0-3.2-.9-4.3-2.6L4 10.7a1.2 1.2 0 012-1.3l.5.7" />,
  frame: <path d="M5 2.5v13M13 2.5v13M2.5 5h13M2.5 13h13" />,
  pen: <path d="M9 2.5l4.5 7.5L9 15.5 4.5 10zM9 2.5v6.5m0 0a1 1 0 100 2 1 1 0 000-2" />,
  pencil: <path d="M3 15l1-3.8L12.2 3a1.4 1.4 0 012 0l.8.8a1.4 1.4 0 010 2L6.8 14zM10.8 4.4l2.8 2.8" />,
  markup: <path d="M3 14c2-4 3.5-6 5-6s.5 4 2 4 2.6-3 5-6M3 16h12" />,
  rect: <rect x="3" y="4.5" width="12" height="9" rx="1" />,
  ellipse: <ellipse cx="9" cy="9" rx="6" ry="5" />,
  line: <path d="M3.5 14.5l11-11" />,
  arrow: <path d="M3.5 14.5l11-11M8 3.5h6.5V10" />,
  polygon: <path d="M9 2.8l6 4.4-2.3 7H5.3L3 7.2z" />,
  star: <path d="M9 2.6l1.9 4 4.3.5-3.2 3 .9 4.3L9 12.2l-3.9 2.2.9-4.3-3.2-3 4.3-.5z" />,
  text: <path d="M4 4.5V3h10v1.5M9 3v12M7 15h4" />,
  brush: <path d="M11.5 3.5l3 3-5.5 5.5-3-3zM6 9.5c-2 0-3 1.3-3 3 0 1.2-.5 2-1 2.5 3 0 6-.8 6-3.5" />,
  eraser: <path d="M7.5 15H15M3.6 11.4l6.8-6.8a1.5 1.5 0 012.1 0l2.9 2.9a1.5 1.5 0 010 2.1L10 15H7.2l-3.6-3.6z" />,
  comment: <path d="M3 4.5h12v8H8l-3.5 2.5v-2.5H3z" />,
  sticker: <path d="M3.5 3.5h11v7l-4 4h-7zM10.5 14.5v-4h4" />,
  "mask:pen": <><circle cx="9" cy="9" r="6" strokeDasharray="2 2" /><path d="M9 5l2.5 4L9 13l-2.5-4z" /></>,
  "mask:rect": <><circle cx="9" cy="9" r="6.5" strokeDasharray="2 2" /><rect x="5.5" y="6.5" width="7" height="5" /></>,
  "mask:ellipse": <><rect x="2.5" y="3.5" width="13" height="11" rx="1" strokeDasharray="2 2" /><ellipse cx="9" cy="9" rx="3.8" ry="3" /></>,
  "mask:polygon": <><rect x="2.5" y="3.5" width="13" height="11" rx="1" strokeDasharray="2 2" /><path d="M9 5.5l3.5 2.3L11 12H7L5.5 7.8z" /></>,
  "mask:lasso": <path d="M9 4c3.6 0 6 1.6 6 3.6S12.6 11 9 11 3 9.5 3 7.6 5.4 4 9 4zM6 10.6c-.5 1.6-.2 3 1.3 3.9" strokeDasharray="2 1.6" />,
  nodes: <path d="M9 2l1.6 5.4L16 9l-5.4 1.6L9 16l-1.6-5.4L2 9l5.4-1.6z" fill="currentColor" stroke="none" />,
  snap: <path d="M5 3v6a4 4 0 008 0V3h-3v6a1 1 0 01-2 0V3zM5 5.5h3M10 5.5h3" />,
  grip: <path d="M7 4h.01M11 4h.01M7 9h.01M11 9h.01M7 14h.01M11 14h.01" strokeWidth="2.4" strokeLinecap="round" />,
};

export function ToolIcon({ name }: { name: string }) {
  return (
    <svg className="cv-icon" width="18" height="18" viewBox="0 0 18 18" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinejoin="round" strokeLinecap="round" aria-hidden="true">
      {P[name] ?? <circle cx="9" cy="9" r="3" />}
    </svg>
  );
}
