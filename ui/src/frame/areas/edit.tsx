// The edit area: the editor for an object with an edit page; the empty
// state when there is nothing to show.
import { Editor } from "../../editor";
import { findObject } from "../root/tabs";
import type { PageCallbacks } from "../root/usePageCallbacks";
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";

function EditDrawing() {
  return (
    <Drawing>
      <circle className="qn-empty__tint" cx="60" cy="58" r="44" />
      <rect className="qn-empty__fill" x="18" y="24" width="84" height="52" rx="6" />
      <path className="qn-empty__accent" d="m54 40 16 10-16 10Z" />
      <path d="M18 88h84M18 98h84" />
      <rect x="26" y="84" width="26" height="8" rx="2" />
      <rect x="56" y="94" width="34" height="8" rx="2" />
      <path className="qn-empty__accent" d="M66 80v26" />
    </Drawing>
  );
}

export default function EditArea(props: AreaEmptyProps & { callbacks?: PageCallbacks }) {
  const { doc, tab, callbacks } = props;
  if (doc && tab && callbacks && findObject(doc, tab.kind, tab.objectId)) return <Editor doc={doc} tab={tab} callbacks={callbacks} />;
  return <AreaEmpty area="edit" drawing={<EditDrawing />} {...props} />;
}
