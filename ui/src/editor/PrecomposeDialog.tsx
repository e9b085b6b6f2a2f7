// The dialog "Новая композиция" of precomposing: the name, where the
// attributes stay, the duration fitted to the selection, and whether the new
// composition opens. Enter confirms, Escape cancels.
import { useState, useSyncExternalStore } from "react";
import { Modal, toast } from "../frame";
import { expandLinks, precompose, precomposeName } from "../montage";
import { editText } from "../montage/texts";
import type { EditorPage } from "./editorPages";

let asked: EditorPage | null = null;
const listeners = new Set<() => void>();
const subscribe = (fn: () => void) => (listeners.add(fn), () => void listeners.delete(fn));
function publish(page: EditorPage | null): void {
  asked = page;
  for (const fn of [...listeners]) fn();
}

/** Ctrl+Shift+C and the menu "Прекомпоз": asks about the page's selection; nothing without selected clips. */
export function askPrecompose(page: EditorPage): boolean {
  const tl = page.session.timeline();
  const ids = expandLinks(tl, page.selection);
  if (page.readOnly || !tl.clips.some((c) => ids.has(c.id))) return false;
  publish(page);
  return true;
}

export function PrecomposeDialog() {
  const page = useSyncExternalStore(subscribe, () => asked);
  return page ? <Questions key={page.key} page={page} /> : null;
}

function Questions({ page }: { page: EditorPage }) {
  const tl = page.session.timeline();
  const ids = expandLinks(tl, page.selection);
  const picked = tl.clips.filter((c) => ids.has(c.id));
  const single = picked.length === 1;
  const [name, setName] = useState(() => precomposeName(page.session.project(), picked[0]));
  const [keep, setKeep] = useState(false);
  const [trim, setTrim] = useState(true);
  const [open, setOpen] = useState(false);
  const confirm = () => {
    publish(null);
    const out = precompose(page.session.project(), page.selection, { name: name.trim() || precomposeName(page.session.project(), picked[0]), keep: single && keep, trim, open });
    if (out.toast) toast(out.toast);
    if (out.project === page.session.project() || !page.session.commitProject(out.project)) return;
    page.selection = out.selection ?? [];
    if (open) page.time = 0;
  };
  return (
    <Modal
      title={editText("precomp_title")}
      onClose={() => publish(null)}
      onEnter={confirm}
      footer={
        <>
          <button type="button" data-precomp-cancel onClick={() => publish(null)}>{editText("precomp_cancel")}</button>
          <button type="button" data-precomp-ok onClick={confirm}>{editText("precomp_ok")}</button>
        </>
      }>
      <label className="qn-editor__field">
        {editText("precomp_name")}
        <input data-precomp-name value={name} autoFocus onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="qn-editor__choice">
        <input type="radio" name="precomp-attrs" data-precomp-move checked={!keep || !single} onChange={() => setKeep(false)} /> {editText("precomp_move")}
      </label>
      <label className="qn-editor__choice">
        <input type="radio" name="precomp-attrs" data-precomp-keep disabled={!single} checked={keep && single} onChange={() => setKeep(true)} /> {editText("precomp_keep")}
      </label>
      <label className="qn-editor__choice">
        <input type="checkbox" data-precomp-trim checked={trim} onChange={(e) => setTrim(e.target.checked)} /> {editText("precomp_trim")}
      </label>
      <label className="qn-editor__choice">
        <input type="checkbox" data-precomp-open checked={open} onChange={(e) => setOpen(e.target.checked)} /> {editText("precomp_open")}
      </label>
    </Modal>
  );
}
