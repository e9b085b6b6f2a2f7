// The sequence question: "Импортировать секвенцией" and the frame rate.
import { useEffect, useState } from "react";
import { translate, useLanguage } from "../../core/texts";
import { Modal } from "../../frame";
import { seqAsk, subscribeSeqAsk, type SeqAsk } from "./seqAsk";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.seq.${key}` as never, params);

function Ask({ ask }: { ask: SeqAsk }) {
  useLanguage();
  const [asSeq, setAsSeq] = useState(true);
  const [fps, setFps] = useState(ask.fps);
  const go = () => ask.answer({ asSequence: asSeq, fps: Math.min(240, Math.max(1, fps || ask.fps)) });
  const found =
    ask.groups.length === 1 ? tx("found_one", { v0: ask.groups[0]!.name, v1: ask.groups[0]!.paths.length }) : tx("found_many", { v0: ask.groups.length });
  const footer = (
    <>
      <button type="button" className="qn-comp__btn" onClick={() => ask.answer(null)}>
        {translate("editor.comp.cancel")}
      </button>
      <button type="button" className="qn-comp__btn qn-comp__ok" data-seq-ok onClick={go}>
        {!asSeq && ask.oneFrame ? tx("import_frame") : tx("import")}
      </button>
    </>
  );
  return (
    <Modal title={tx("title")} width={440} onClose={() => ask.answer(null)} onEnter={go} footer={footer}>
      <div className="qn-seq qn-comp" data-seq-dialog>
        <p className="qn-seq__found">{found}</p>
        <label className="qn-comp__check">
          <input type="checkbox" data-seq-as checked={asSeq} onChange={(e) => setAsSeq(e.target.checked)} />
          {tx("as_seq")}
        </label>
        <label className="qn-comp__row">
          <span className="qn-comp__label">{tx("fps")}</span>
          <input type="number" className="qn-comp__num" data-seq-fps min={1} max={240} step={0.001} value={fps} disabled={!asSeq} onChange={(e) => setFps(Number(e.target.value))} />
        </label>
      </div>
    </Modal>
  );
}

export function SequenceHost() {
  const [ask, setAsk] = useState(seqAsk);
  useEffect(() => subscribeSeqAsk(setAsk), []);
  return ask ? <Ask ask={ask} /> : null;
}
