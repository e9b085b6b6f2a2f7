// The editor's place while no composition is active: create one, or paste
// a copied composition or copied layers.
import { hotkeyLabel } from "../../frame";
import { translate, useLanguage } from "../../core/texts";
import { clipBuffer } from "../../montage";
import type { EditorPage } from "../editorPages";
import { pasteIntoPage } from "../clipBoard";
import { openCompDialog } from "./compDialog";
import { compBuffer } from "./compBuffer";
import { pasteCompInto, pasteLabel } from "./compMenu";

const tx = (key: string) => translate(`editor.empty.${key}` as never);

export function EditorEmpty({ page }: { page: EditorPage }) {
  useLanguage();
  const key = hotkeyLabel("ae.newComp");
  return (
    <div className="qn-eempty" data-editor-no-comp>
      <p className="qn-eempty__title">{tx("title")}</p>
      <p className="qn-eempty__hint">{tx("hint")}</p>
      <div className="qn-eempty__actions">
        <button type="button" className="qn-comp__btn qn-comp__ok" data-editor-create-comp onClick={() => openCompDialog(page, "create")}>
          {tx("create")}
          {key && <span className="qn-eempty__key">{key}</span>}
        </button>
        {compBuffer() && (
          <button type="button" className="qn-comp__btn" data-editor-paste-comp onClick={() => pasteCompInto(page)}>
            {pasteLabel(page)}
          </button>
        )}
        {clipBuffer() && (
          <button type="button" className="qn-comp__btn" data-editor-paste-layers onClick={() => void pasteIntoPage(page)}>
            {tx("paste_layers")}
          </button>
        )}
      </div>
    </div>
  );
}
