// The dialog "Видео другого формата".
import { useState, useSyncExternalStore } from "react";
import { Modal } from "../frame";
import { editText } from "../montage/texts";
import { fpsText, pendingFormatAsk, subscribeFormatAsk } from "./formatQuestion";

export function FormatQuestion() {
  const ask = useSyncExternalStore(subscribeFormatAsk, pendingFormatAsk);
  const [keep, setKeep] = useState(false);
  if (!ask) return null;
  const { format: f, comp: c } = ask;
  return (
    <Modal title={editText("fmt_title")} onClose={() => ask.answer("keep", false)} onEnter={() => ask.answer("change", keep)}
      footer={
        <>
          <label className="qn-editor__remember">
            <input type="checkbox" checked={keep} onChange={(e) => setKeep(e.target.checked)} /> {editText("fmt_remember")}
          </label>
          <button type="button" data-fmt-answer="keep" onClick={() => ask.answer("keep", keep)}>{editText("fmt_keep")}</button>
          <button type="button" data-fmt-answer="change" onClick={() => ask.answer("change", keep)}>{editText("fmt_change")}</button>
        </>
      }>
      <p data-fmt-question>{editText("fmt_text", `${f.w}×${f.h}`, fpsText(f.fps), `${c.w}×${c.h}`, fpsText(c.fps))}</p>
    </Modal>
  );
}
