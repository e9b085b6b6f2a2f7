// The progress of a copy job: a bar, the current file, the bytes copied and,
// after three files, the time left.
import type { ExportProgress } from "../../core/native/exports";
import { sizeText, timeLeftText } from "./exportWork";

export function TransferProgress({ progress, startedAt }: { progress: ExportProgress | null; startedAt: number }) {
  if (!progress) return null;
  const ratio = progress.total > 0 ? Math.min(1, progress.done / progress.total) : 0;
  const left = timeLeftText(Date.now() - startedAt, progress.done, progress.total);
  return (
    <div data-xfer-progress={`${progress.done}/${progress.total}`}>
      <div className="qn-xfer__bar">
        <div className="qn-xfer__fill" style={{ width: `${Math.round(ratio * 100)}%` }} />
      </div>
      <div className="qn-xfer__file">
        {[progress.file, `${progress.done} / ${progress.total}`, sizeText(progress.bytes), left].filter(Boolean).join(" · ")}
      </div>
    </div>
  );
}
