// The dialog "Файлы из другой задачи": link or copy, for all files or each.
import { useEffect, useState } from "react";
import { translate, useLanguage } from "../../core/texts";
import { Modal } from "../../frame";
import { filesSentence, lastFileChoice, type FileChoice, type OutsideFile } from "./otherFiles";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.files.${key}` as never, params);

export interface FilesAsk {
  files: OutsideFile[];
  fromName: string;
  hereName: string;
  answer(choices: Map<string, FileChoice> | null, common: FileChoice): void;
}

type Listener = (ask: FilesAsk | null) => void;
let pending: FilesAsk | null = null;
const listeners = new Set<Listener>();
const publish = (next: FilesAsk | null) => {
  pending = next;
  for (const fn of [...listeners]) fn(next);
};

/** Null when cancelled; else each file's choice and the common one. */
export function askFiles(files: OutsideFile[], fromName: string, hereName: string): Promise<{ choices: Map<string, FileChoice>; common: FileChoice } | null> {
  pending?.answer(null, lastFileChoice());
  return new Promise((resolve) =>
    publish({ files, fromName, hereName, answer: (choices, common) => (publish(null), resolve(choices ? { choices, common } : null)) }),
  );
}

function Ask({ ask }: { ask: FilesAsk }) {
  useLanguage();
  const [common, setCommon] = useState<FileChoice>(lastFileChoice());
  const [each, setEach] = useState(false);
  const [own, setOwn] = useState<Record<string, FileChoice>>({});
  const go = () => ask.answer(new Map(ask.files.map((f) => [f.mediaId, each ? (own[f.mediaId] ?? common) : common])), common);
  const option = (c: FileChoice) => (
    <label key={c} className="qn-files__choice" data-on={common === c ? "" : undefined}>
      <input type="radio" name="qn-files" data-files-choice={c} checked={common === c} onChange={() => setCommon(c)} />
      <span>
        <b>{tx(c)}</b>
        <span className="qn-comp__note">{tx(`${c}_note`)}</span>
      </span>
    </label>
  );
  const footer = (
    <>
      <button type="button" className="qn-comp__btn" onClick={() => ask.answer(null, common)}>
        {translate("editor.comp.cancel")}
      </button>
      <button type="button" className="qn-comp__btn qn-comp__ok" data-files-ok onClick={go}>
        {tx("paste")}
      </button>
    </>
  );
  return (
    <Modal title={tx("title")} width={520} onClose={() => ask.answer(null, common)} onEnter={go} footer={footer}>
      <div className="qn-comp qn-files" data-files-dialog>
        <p className="qn-seq__found">{filesSentence(ask.files.length, ask.fromName, ask.hereName)}</p>
        <ul className="qn-files__list">
          {ask.files.map((f) => (
            <li key={f.mediaId}>
              <span className="qn-files__name">{f.name}</span>
              <span className="qn-files__path">{f.path}</span>
              {each && (
                <select value={own[f.mediaId] ?? common} onChange={(e) => setOwn({ ...own, [f.mediaId]: e.target.value as FileChoice })}>
                  <option value="link">{tx("each_link")}</option>
                  <option value="copy">{tx("each_copy")}</option>
                </select>
              )}
            </li>
          ))}
        </ul>
        {option("link")}
        {option("copy")}
        <label className="qn-comp__check">
          <input type="checkbox" checked={each} onChange={(e) => setEach(e.target.checked)} />
          {tx("each")}
        </label>
      </div>
    </Modal>
  );
}

export function FilesFromOtherHost() {
  const [ask, setAsk] = useState(pending);
  useEffect(() => {
    listeners.add(setAsk);
    return () => void listeners.delete(setAsk);
  }, []);
  return ask ? <Ask ask={ask} /> : null;
}
