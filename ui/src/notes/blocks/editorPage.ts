// Which page an editor shows, so the blocks inside it can learn the page's
// owner without the editor library carrying it.
import type { PageRecord } from "../../core/model/types";

const pages = new WeakMap<object, PageRecord>();

export const rememberEditorPage = (editor: object, page: PageRecord): void => void pages.set(editor, page);
export const editorPage = (editor: object): PageRecord | undefined => pages.get(editor);

/** The update function the library's block renderers get, narrowed to props. */
export interface BlockEditor {
  updateBlock(block: { id: string }, update: { props: Record<string, string> }): unknown;
  isEditable?: boolean;
}
