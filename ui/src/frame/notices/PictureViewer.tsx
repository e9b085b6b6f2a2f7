// A full-window viewer of a list of pictures, with previous and next.
import { useEffect, useState } from "react";
import { t } from "../../core/texts";
import "./notices.css";

export interface ViewerPicture {
  src: string;
  name: string;
}

export interface PictureViewerProps {
  pictures: readonly ViewerPicture[];
  start: number;
  onIndex?: (index: number) => void;
  onClose: () => void;
}

export function PictureViewer({ pictures, start, onIndex, onClose }: PictureViewerProps) {
  const count = pictures.length;
  const [index, setIndex] = useState(() => Math.min(Math.max(0, start), Math.max(0, count - 1)));
  const go = (step: number) => {
    if (count < 2) return;
    const next = (index + step + count) % count;
    setIndex(next);
    onIndex?.(next);
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
      else if (e.key === "ArrowLeft") go(-1);
      else if (e.key === "ArrowRight") go(1);
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });
  const shown = pictures[index];
  if (!shown) return null;
  return (
    <div className="qn-picview" data-picture-viewer role="dialog" aria-modal="true" aria-label={shown.name} onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <img className="qn-picview__img" src={shown.src} alt={shown.name} />
      <div className="qn-picview__bar">
        {count > 1 && <button type="button" className="qn-icon-btn" aria-label={t("picview.prev")} onClick={() => go(-1)}>‹</button>}
        <span className="qn-picview__name">{shown.name}{count > 1 ? ` · ${index + 1} / ${count}` : ""}</span>
        {count > 1 && <button type="button" className="qn-icon-btn" aria-label={t("picview.next")} onClick={() => go(1)}>›</button>}
        <button type="button" className="qn-icon-btn" aria-label={t("common.close")} data-picture-close onClick={onClose}>×</button>
      </div>
    </div>
  );
}
