// One guide block as it is shown: paragraphs, sub-headings, lists, cards,
// notes, path lines, diagrams and the sample folder tree.
import { t } from "../../core/texts";
import { marked } from "../marks";
import { CardIcon } from "./cardIcons";
import { FolderTree } from "./FolderTree";
import type { Block } from "./guides";
import { Illust } from "./Illust";

export function GuideBlock({ block }: { block: Block }) {
  switch (block.type) {
    case "p":
      return <p className="qn-helpc__p">{marked(t(block.md))}</p>;
    case "h3":
      return (
        <h3 className="qn-helpc__h3" {...(block.id ? { "data-help-anchor": block.id, id: `help-${block.id}` } : {})}>
          {t(block.title)}
        </h3>
      );
    case "ul":
    case "ol": {
      const List = block.type;
      return (
        <List className="qn-helpc__list">
          {block.items.map((key) => (
            <li key={key}>{marked(t(key))}</li>
          ))}
        </List>
      );
    }
    case "cards":
      return (
        <div className="qn-helpc__cards">
          {block.items.map((card) => (
            <div key={card.title} className="qn-helpc__card">
              <CardIcon emoji={card.icon} />
              <div className="qn-helpc__card-title">{t(card.title)}</div>
              <div className="qn-helpc__card-text">{marked(t(card.text))}</div>
            </div>
          ))}
        </div>
      );
    case "note":
      return (
        <div className={block.tone === "warn" ? "qn-helpc__note qn-helpc__note--warn" : "qn-helpc__note"} data-note-tone={block.tone ?? "info"}>
          <span className="qn-helpc__note-mark" aria-hidden="true">
            {block.tone === "warn" ? "⚠" : "●"}
          </span>
          <span>{marked(t(block.md))}</span>
        </div>
      );
    case "path":
      return <div className="qn-helpc__path">{marked(t(block.md), false)}</div>;
    case "illust":
      return <Illust kind={block.kind} cap={block.cap} />;
    case "tree":
      return <FolderTree cap={block.cap} />;
  }
}
