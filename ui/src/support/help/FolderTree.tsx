// The sample folder tree of the storage folder: folders open and close on
// click, and the first branch down to the first task starts open.
import { useState } from "react";
import { t } from "../../core/texts";

interface Node {
  id: string;
  name: string;
  /** A small mark beside the name. */
  mark?: string;
  file?: boolean;
  children?: Node[];
}

function taskFolder(id: string, name: string, areas: { video: boolean; sound: boolean; render: boolean }): Node {
  const sources: Node[] = [{ id: `${id}/p`, name: t("help.tree.pictures") }];
  if (areas.video) sources.push({ id: `${id}/v`, name: t("help.tree.video") });
  if (areas.sound) sources.push({ id: `${id}/s`, name: t("help.tree.sound") });
  const children: Node[] = [
    { id: `${id}/doc`, name: `${name}.qnd`, mark: t("help.tree.doc"), file: true },
    { id: `${id}/src`, name: t("help.tree.sources"), children: sources },
  ];
  if (areas.render) children.push({ id: `${id}/r`, name: t("help.tree.render") });
  children.push({
    id: `${id}/saves`,
    name: t("help.tree.saves"),
    mark: t("help.tree.versions"),
    children: [
      { id: `${id}/v1`, name: "v1" },
      { id: `${id}/v2`, name: "v2" },
    ],
  });
  return { id, name, children };
}

function sampleTree(): Node {
  const project = (id: string, name: string, tasks: Node[]): Node => ({ id, name, mark: t("help.tree.project"), children: tasks });
  const edit = { video: true, sound: true, render: true };
  const still = { video: false, sound: false, render: false };
  return {
    id: "root",
    name: t("help.tree.root"),
    children: [
      {
        id: "d1",
        name: t("help.tree.dir1"),
        children: [
          project("p1", t("help.tree.proj1"), [taskFolder("t1", t("help.tree.task1"), edit), taskFolder("t2", t("help.tree.task2"), still)]),
          project("p2", t("help.tree.proj2"), [taskFolder("t3", t("help.tree.task3"), { ...still, render: true })]),
        ],
      },
      { id: "d2", name: t("help.tree.dir2"), children: [project("p3", t("help.tree.proj3"), [taskFolder("t4", t("help.tree.task4"), edit)])] },
    ],
  };
}

const FIRST_OPEN = ["root", "d1", "p1", "t1"];

function Row({ node, depth, open, toggle }: { node: Node; depth: number; open: ReadonlySet<string>; toggle: (id: string) => void }) {
  const folder = !node.file;
  const isOpen = open.has(node.id);
  return (
    <li>
      <button
        type="button"
        className="qn-tree__row"
        style={{ paddingLeft: 8 + depth * 18 }}
        data-tree-node={node.id}
        aria-expanded={folder && node.children ? isOpen : undefined}
        disabled={!folder || !node.children}
        onClick={() => toggle(node.id)}
      >
        <span className="qn-tree__caret" aria-hidden="true">
          {folder && node.children ? (isOpen ? "▾" : "▸") : ""}
        </span>
        <span className={folder ? "qn-tree__glyph qn-tree__glyph--folder" : "qn-tree__glyph"} aria-hidden="true" />
        <span className="qn-tree__name">{node.name}</span>
        {node.mark && <span className="qn-tree__mark">{node.mark}</span>}
      </button>
      {isOpen && node.children && (
        <ul className="qn-tree__list">
          {node.children.map((c) => (
            <Row key={c.id} node={c} depth={depth + 1} open={open} toggle={toggle} />
          ))}
        </ul>
      )}
    </li>
  );
}

export function FolderTree({ cap }: { cap: string }) {
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set(FIRST_OPEN));
  const toggle = (id: string) =>
    setOpen((s) => {
      const next = new Set(s);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  return (
    <figure className="qn-tree" data-help-tree="">
      <ul className="qn-tree__list qn-tree__list--top">
        <Row node={sampleTree()} depth={0} open={open} toggle={toggle} />
      </ul>
      <figcaption className="qn-helpc__cap">{t(cap)}</figcaption>
    </figure>
  );
}
