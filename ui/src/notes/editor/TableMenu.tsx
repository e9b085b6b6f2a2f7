// The small menu a right click inside a table cell opens: merge the selected
// cells or split the cell, each offered only when it applies.
import { mergeCells, splitCell } from "@tiptap/pm/tables";
import type { EditorView } from "@tiptap/pm/view";
import { t } from "../../core/texts";
import { ContextMenu, ContextMenuItem } from "../../frame";

export interface TableMenuProps {
  view: EditorView;
  x: number;
  y: number;
  onClose(): void;
}

export function TableMenu({ view, x, y, onClose }: TableMenuProps) {
  const run = (command: typeof mergeCells) => () => {
    onClose();
    command(view.state, view.dispatch);
    view.focus();
  };
  return (
    <ContextMenu x={x} y={y} width={200} onClose={onClose} marker={{ "data-table-menu": "" }}>
      <ContextMenuItem label={t("table.merge")} disabled={!mergeCells(view.state)} onClick={run(mergeCells)} marker={{ "data-table-merge": "" }} />
      <ContextMenuItem label={t("table.split")} disabled={!splitCell(view.state)} onClick={run(splitCell)} marker={{ "data-table-split": "" }} />
    </ContextMenu>
  );
}
