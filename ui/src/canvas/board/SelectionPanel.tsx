// Controls for what is selected while the inspector is hidden: the size
// presets of one frame, the picture section of one picture or picture fill,
// the font picker and type controls of selected texts.
import { useSlice } from "../../core/store/observable";
import { useBoardDoc } from "../draw/BoardLayers";
import { FramePresets } from "../picture/FramePresets";
import { PictureControls } from "../picture/PictureControls";
import { FontPicker } from "../text/FontPicker";
import { TextControls } from "../text/TextControls";
import type { BoardEditor } from "./editor";

export function SelectionPanel({ editor }: { editor: BoardEditor }) {
  const selection = useSlice(editor.ui, (s) => s.selection);
  // The inspector hosts these sections while it is shown.
  const inspector = useSlice(editor.ui, (s) => s.inspector);
  const doc = useBoardDoc(editor);
  if (editor.readOnly() || selection.length === 0 || inspector) return null;
  const chosen = new Set(selection);
  const items = doc.items.filter((i) => chosen.has(i.id));
  const texts = items.filter((i) => i.type === "text");
  const frame = items.length === 1 && items[0]!.type === "frame" ? items[0]! : null;
  const single = items.length === 1 ? items[0]! : null;
  const picture = single && (single.type === "img" || (single.fill as { type?: string } | undefined)?.type === "picture") ? single : null;
  // While a text is edited its controls stay: they act on the selected part of it.
  if (!frame && !picture && (texts.length === 0 || texts.length !== items.length)) return null;
  return (
    <div className="cv-selpanel" data-board-ui data-selection-panel onPointerDown={(e) => e.stopPropagation()}>
      {frame || picture ? (
        <>
          {frame && <FramePresets editor={editor} frame={frame} />}
          {picture && <PictureControls editor={editor} item={picture} />}
        </>
      ) : (
        <>
          <FontPicker editor={editor} texts={texts} />
          <TextControls editor={editor} texts={texts} />
        </>
      )}
    </div>
  );
}
