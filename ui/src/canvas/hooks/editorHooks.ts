// The hooks of one board editor in the window: the editor as the board the
// hooks change, and the page's media store, web fetch and font list.
import { storeGenerated } from "../../assistant";
import { savePictureFromDataUrl, toLibraryRef } from "../../core/media/refs";
import { webImageFetch } from "../../core/native/pictures";
import { toast } from "../../core/notices/toast";
import { t } from "../../core/texts";
import type { BoardEditor } from "../board/editor";
import { editorPlaceHost } from "../picture/boardDrop";
import { pageDeps } from "../picture/placeMedia";
import { editorBoard } from "../runs/runner";
import { installedFonts } from "../text/fonts";
import { boardHooks, type CanvasHooks, type HookBoard, type HookDeps } from "./hooks";

export const pageHookDeps: HookDeps = {
  saveData: savePictureFromDataUrl,
  fetchImage: webImageFetch,
  naturalSize: async (ref) => pageDeps.pictureSize(await pageDeps.resolve(ref)),
  keep: async (ref, projectId, model) => {
    const kept = await storeGenerated({ object: { id: projectId }, ref, model, kind: "image" });
    // No project, or no file behind the reference.
    if (!kept) throw new Error(t("cv.no_project"));
    return toLibraryRef(String(kept.row.id));
  },
  fonts: installedFonts,
  wait: (ms) => new Promise((done) => setTimeout(done, ms)),
};

function hookBoard(editor: BoardEditor): HookBoard {
  const place = editorPlaceHost(editor);
  return {
    items: () => editor.doc().items,
    commit: (items) => place.commit({ ...editor.doc(), items }),
    select: place.select,
    newId: place.newId,
    centre: place.centre,
    get projectId() {
      return editor.imports.projectId;
    },
    textColour: editorBoard(editor).textColour,
    say: (text) => toast(text),
  };
}

export const editorHooks = (editor: BoardEditor, name: string | null): CanvasHooks => boardHooks(hookBoard(editor), pageHookDeps, name, editor.readOnly());
