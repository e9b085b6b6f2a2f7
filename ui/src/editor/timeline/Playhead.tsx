// The playhead line: while the page's viewer plays it follows the published
// time on its own, so the timeline panel does not re-render every frame.
import type { CSSProperties } from "react";
import type { EditorPage } from "../editorPages";
import { usePlayingTime } from "../viewer/viewerState";

export function Playhead({ page, className, x, mark }: { page: EditorPage; className: string; x: (t: number) => number; mark?: boolean }) {
  const t = usePlayingTime(page);
  const style: CSSProperties = { left: x(t) };
  return <div className={className} data-playhead={mark ? t.toFixed(4) : undefined} style={style} />;
}
