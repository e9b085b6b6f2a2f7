// The transcript a sound node brought back: the recording's length, the
// text and a button that copies all of it.
import { useState } from "react";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";

async function copy(value: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(value);
    return true;
  } catch {
    return false;
  }
}

export function TranscriptView({ item }: { item: CanvasItem }) {
  const [copied, setCopied] = useState<boolean | null>(null);
  const body = text(item.transcript);
  if (!body) return null;
  const secs = typeof item.transcriptSeconds === "number" && item.transcriptSeconds > 0 ? item.transcriptSeconds : 0;
  return (
    <div className="cv-gencard__field" data-gen-transcript onPointerDown={(e) => e.stopPropagation()}>
      {secs > 0 && <div className="cv-gencard__hint">{cvText("node.transcript.secs", secs.toFixed(1))}</div>}
      <div className="cv-gencard__body" data-scrolls>
        {body}
      </div>
      <button type="button" title={cvText("node.transcript.copy_tip")} data-gen-transcript-copy onClick={() => void copy(body).then(setCopied)}>
        {copied ? "✓ " : ""}
        {cvText("node.transcript.copy")}
      </button>
    </div>
  );
}
