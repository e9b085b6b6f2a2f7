// The first step of opening or creating a document in the notes, canvas and
// edit areas: a document from the tree, a project in a folder of its own, or
// a project file.
import { t, translate } from "../../core/texts";
import { Modal } from "../notices";
import "./opening.css";

export type ProjectKind = "tree" | "unique" | "file";

export interface ProjectKindChooserProps {
  word: string;
  onChoose: (kind: ProjectKind) => void;
  onClose: () => void;
}

export function ProjectKindChooser({ word, onChoose, onClose }: ProjectKindChooserProps) {
  return (
    <Modal title={t("proj.new")} subtitle={translate("area.of", { v0: word })} width={640} onClose={onClose}>
      <div className="qn-pk" data-project-kind>
        <div className="qn-pk__cards">
          <button type="button" className="qn-pk__card" data-pk="tree" onClick={() => onChoose("tree")}>
            <span className="qn-pk__glyph">⌘</span>
            <span className="qn-pk__title">{t("proj.from_tree")}</span>
            <span className="qn-pk__sub">{t("proj.from_tree.sub")}</span>
          </button>
          <button type="button" className="qn-pk__card" data-pk="unique" onClick={() => onChoose("unique")}>
            <span className="qn-pk__glyph">▣</span>
            <span className="qn-pk__title">{t("proj.unique")}</span>
            <span className="qn-pk__sub">{t("proj.unique.sub")}</span>
          </button>
        </div>
        <button type="button" className="qn-pk__file" data-pk="file" title={t("proj.open_file.sub")} onClick={() => onChoose("file")}>
          {t("proj.open_from_file")} <code>.qnproj</code>
        </button>
      </div>
    </Modal>
  );
}
