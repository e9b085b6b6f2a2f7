// The inspector of a node group: its name and one of six colours.
import { useState, type ReactNode } from "react";
import type { BoardEditor } from "../board/editor";
import { editItem } from "../inspector/edit";
import { FixedSection } from "../inspector/fields";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { GROUP_COLOURS, isNodeGroup } from "./groups";

function GroupName({ editor, group }: { editor: BoardEditor; group: CanvasItem }) {
  const [typed, setTyped] = useState<string | null>(null);
  const name = text(group.name);
  const commit = () => {
    const next = (typed ?? "").trim();
    setTyped(null);
    // An empty name keeps the old one.
    if (typed !== null && next !== "" && next !== name) editItem(editor, group.id, { name: next });
  };
  return (
    <input
      className="cv-gnode-name"
      data-gnode-name
      value={typed ?? name}
      placeholder={cvText("node.group_unnamed")}
      aria-label={cvText("node.group_name")}
      readOnly={editor.readOnly()}
      onChange={(e) => setTyped(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
        if (e.key === "Escape") setTyped(null);
      }}
    />
  );
}

export function GroupInspector({ editor, group }: { editor: BoardEditor; group: CanvasItem }) {
  const colour = text(group.color).toUpperCase();
  return (
    <FixedSection id="nodeGroup" title={cvText("node.group_name")}>
      <GroupName key={group.id} editor={editor} group={group} />
      <div className="cv-line">
        <span className="cv-line__label">{cvText("node.group_colour")}</span>
        <div className="cv-palette" data-gnode-colours>
          {GROUP_COLOURS.map((c) => (
            <button
              key={c.key}
              type="button"
              className="cv-swatch"
              data-gnode-colour={c.hex}
              aria-pressed={colour === c.hex}
              style={{ background: c.hex }}
              title={cvText(`node.colour.${c.key}`)}
              onClick={() => editItem(editor, group.id, { color: c.hex })}
            />
          ))}
        </div>
      </div>
      <div className="cv-insp__note">{cvText("node.group_note")}</div>
    </FixedSection>
  );
}

export function groupInspectorSlot(editor: BoardEditor, item: CanvasItem): ReactNode | null {
  return isNodeGroup(item) ? <GroupInspector editor={editor} group={item} /> : null;
}
