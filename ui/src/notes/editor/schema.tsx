// The editor's block schema: the library's default blocks with headings 1 to
// 4, and four blocks of the program that hold references but no text.
import { BlockNoteSchema, createHeadingBlockSpec, defaultBlockSpecs, type BlockSpecs } from "@blocknote/core";
import { createReactBlockSpec } from "@blocknote/react";
import { CanvasFrameView } from "../blocks/CanvasFrameBlock";
import { editorPage, type BlockEditor } from "../blocks/editorPage";
import { TaskLinkView } from "../blocks/TaskLinkBlock";
import { DatabaseView } from "../databases/DatabaseBlock";
import { PageLinkView } from "./customBlocks";

export const HEADING_LEVELS = [1, 2, 3, 4] as const;

export const pageLinkBlock = createReactBlockSpec(
  { type: "pageLink", propSchema: { pageId: { default: "" } }, content: "none" },
  { render: ({ block }) => <PageLinkView pageId={block.props.pageId} /> },
);

// The page's owner, for the frame picker to list its canvases first.
function ownerOf(editor: object): { kind: string; id: string } | null {
  const page = editorPage(editor);
  return page?.ownerKind && page.ownerId ? { kind: page.ownerKind, id: page.ownerId } : null;
}

const editableOf = (editor: BlockEditor): boolean => editor.isEditable !== false;

export const databaseBlock = createReactBlockSpec(
  { type: "database", propSchema: { dbId: { default: "" } }, content: "none" },
  { render: ({ block }) => <DatabaseView dbId={block.props.dbId} /> },
);
export const taskLinkBlock = createReactBlockSpec(
  { type: "taskLink", propSchema: { taskId: { default: "" } }, content: "none" },
  {
    render: ({ block, editor }) => {
      const ed = editor as unknown as BlockEditor;
      return <TaskLinkView taskId={block.props.taskId} editable={editableOf(ed)} onPick={(taskId) => ed.updateBlock(block, { props: { taskId } })} />;
    },
  },
);
export const canvasFrameBlock = createReactBlockSpec(
  {
    type: "canvasFrame",
    propSchema: { kind: { default: "" }, objectId: { default: "" }, tabId: { default: "" }, frameId: { default: "" } },
    content: "none",
  },
  {
    render: ({ block, editor }) => {
      const ed = editor as unknown as BlockEditor;
      return (
        <CanvasFrameView
          refs={block.props}
          prefer={ownerOf(editor)}
          editable={editableOf(ed)}
          onPick={(pick) => ed.updateBlock(block, { props: { ...pick } })}
        />
      );
    },
  },
);

// The library's types are written for a compiler without exact optional
// properties; the specs are handed over as the plain spec map it expects.
const specs = {
  ...defaultBlockSpecs,
  heading: createHeadingBlockSpec({ levels: HEADING_LEVELS }),
  pageLink: pageLinkBlock(),
  database: databaseBlock(),
  taskLink: taskLinkBlock(),
  canvasFrame: canvasFrameBlock(),
} as unknown as BlockSpecs;

export const pageSchema = BlockNoteSchema.create({ blockSpecs: specs });
export type PageSchema = typeof pageSchema;
