// The picture section of what is selected: for a picture fill its mode; for
// a picture item the natural size back and a replacement from a file.
import { fileDialogApi } from "../../core/native/projects";
import { errorText } from "../../core/native/errors";
import type { BoardEditor } from "../board/editor";
import { pictureMode } from "../model/readers";
import type { CanvasItem, Paint, PicturePaint } from "../model/types";
import { cvText } from "../texts";
import { editorPlaceHost } from "./boardDrop";
import { placePaths, restoreOriginal } from "./placeMedia";

export const FILL_MODES = ["fill", "fit", "crop", "tile"] as const;
const PICTURE_FILTER = { extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "avif"] };

/** The fill with another mode; a tile keeps or takes its repeat count. */
export function withFillMode(fill: PicturePaint, mode: (typeof FILL_MODES)[number]): PicturePaint {
  return { ...fill, mode, ...(mode === "tile" ? { repeat: fill.repeat ?? 3 } : {}) };
}

/** A picture file chosen in the dialog takes the selected picture's place. */
export async function replacePictureFromFile(editor: BoardEditor): Promise<void> {
  let path: string | null;
  try {
    path = await fileDialogApi.pickOpenFile([{ name: cvText("picture.filter"), ...PICTURE_FILTER }]);
  } catch (e) {
    return editor.warn(errorText(e));
  }
  if (!path) return;
  const host = editorPlaceHost(editor);
  await placePaths(host, [path], host.centre());
}

export function PictureControls({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  const fill = item.type !== "img" && (item.fill as Paint | undefined)?.type === "picture" ? (item.fill as PicturePaint) : null;
  const setMode = (mode: (typeof FILL_MODES)[number]) => {
    if (!fill) return;
    if (editor.readOnly()) return editor.warnReadOnly();
    const doc = editor.doc();
    editor.board.commit({ ...doc, items: doc.items.map((i) => (i.id === item.id ? { ...i, fill: withFillMode(fill, mode) } : i)) });
  };
  return (
    <div className="cv-picctl" data-picture-controls>
      {fill ? (
        <select className="cv-picctl__mode" data-fill-mode value={pictureMode(fill)} onChange={(e) => setMode(e.target.value as (typeof FILL_MODES)[number])}>
          {FILL_MODES.map((m) => (
            <option key={m} value={m}>
              {cvText(`picture.mode_${m}`)}
            </option>
          ))}
        </select>
      ) : (
        <button type="button" data-picture-restore onClick={() => void restoreOriginal(editorPlaceHost(editor), item.id)}>
          {cvText("picture.restore")}
        </button>
      )}
      <button type="button" data-picture-replace onClick={() => void replacePictureFromFile(editor)}>
        {cvText("picture.replace")}
      </button>
    </div>
  );
}
