// The preview of a client document and the copy result, shared by the
// estimate, the forecast and the token calculator.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { t } from "../../core/texts";
import { copyText, printHtml, writeFrame } from "./printCopy";

export interface MadeDoc {
  html: string;
}

export function PreviewBox({ doc, heading, frameTitle, note, onClose }: { doc: MadeDoc; heading: string; frameTitle: string; note?: string; onClose(): void }) {
  // Written into the frame's own blank page: the web view opens no other page in a frame.
  const frame = useRef<HTMLIFrameElement>(null);
  useLayoutEffect(() => {
    if (!frame.current) return;
    writeFrame(frame.current, doc.html);
    frame.current.scrollIntoView?.({ block: "nearest" });
  }, [doc]);
  return (
    <div className="qm-money-preview" data-money-preview={frameTitle}>
      <div className="qm-money-preview__head">
        <b>{heading}</b>
        <span className="qm-money-grow" />
        <button type="button" className="qm-btn qm-btn--accent" data-money-print onClick={() => printHtml(doc.html)}>
          {t("est.print")}
        </button>
        <button type="button" className="qm-btn" data-money-preview-close onClick={onClose}>
          {t("win.close")}
        </button>
      </div>
      {note && <p className="qm-money-note">{note}</p>}
      <iframe ref={frame} className="qm-money-frame" title={frameTitle} sandbox="allow-same-origin" />
    </div>
  );
}

export type CopyState = { ok: true; msg: string } | { ok: false; msg: string; text: string };

/** Copies and reports: a success notice that fades after `okMs`, or the text for copying by hand. */
export function useCopyBox(): [CopyState | null, (text: string, okMs: number, okMsg: string, failMsg: string) => void, (s: CopyState | null) => void] {
  const [state, setState] = useState<CopyState | null>(null);
  const timer = useRef<number | null>(null);
  useEffect(() => () => void (timer.current !== null && window.clearTimeout(timer.current)), []);
  const copy = useCallback((text: string, okMs: number, okMsg: string, failMsg: string) => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
    if (copyText(text)) {
      setState({ ok: true, msg: okMsg });
      timer.current = window.setTimeout(() => setState(null), okMs);
    } else setState({ ok: false, msg: failMsg, text });
  }, []);
  return [state, copy, setState];
}

export function CopyBox({ state }: { state: CopyState }) {
  if (state.ok)
    return (
      <div className="qm-money-msg qm-money-msg--ok" data-money-copied>
        {state.msg}
      </div>
    );
  return (
    <div className="qm-money-msg" data-money-manual-copy>
      <div>{state.msg}</div>
      <textarea className="qm-money-manual" readOnly value={state.text} onFocus={(e) => e.currentTarget.select()} />
    </div>
  );
}
