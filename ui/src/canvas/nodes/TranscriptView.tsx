// A transcription node's text on its card: the recording's length, the
// text, and the buttons that copy it or put it into a note.
import type { PointerEvent } from "react";
import type { BoardEditor } from "../board/editor";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { copyTranscript, transcriptToNote } from "../runs/resultActions";
import { cvText } from "../texts";

const keep = (e: PointerEvent) => e.stopPropagation();

export function TranscriptView({ node, editor }: { node: CanvasItem; editor?: BoardEditor | undefined }) {
  const transcript = text(node.transcript);
  if (!transcript) return null;
  const secs = typeof node.transcriptSeconds === "number" ? node.transcriptSeconds : 0;
  return (
    <div className="cv-gencard__transcript" data-gen-transcript>
      {secs > 0 && <div className="cv-gencard__jobline">{cvText("node.tr_secs", secs.toFixed(1))}</div>}
      <div className="cv-gencard__trtext">{transcript}</div>
      <div className="cv-gencard__trbar">
        <button type="button" title={cvText("node.tr_copy_tip")} data-gen-tr-copy onPointerDown={keep} onClick={() => void copyTranscript(node)}>
          {cvText("node.tr_copy")}
        </button>
        {editor && !editor.readOnly() && (
          <button type="button" title={cvText("node.tr_note_tip")} data-gen-tr-note onPointerDown={keep} onClick={() => transcriptToNote(editor, node)}>
            {cvText("node.tr_note")}
          </button>
        )}
      </div>
    </div>
  );
}
