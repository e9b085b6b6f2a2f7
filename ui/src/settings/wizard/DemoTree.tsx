// The folder step's demonstration of how the program lays out its data:
// a clickable tree whose folders open and close; files do nothing.
import { useState, type ReactElement } from "react";
import { t } from "../../core/texts";

export interface TreeNode {
  id: string;
  name: string;
  badge?: string;
  /** Folders have children (possibly none); files have none. */
  children?: TreeNode[];
  open?: boolean;
  /** A line of text in place of a node. */
  more?: boolean;
}

const PRODUCT = "QN Veduzade";
const file = (id: string, name: string, badge?: string): TreeNode => ({ id, name, ...(badge ? { badge } : {}) });
const folder = (id: string, name: string, children: TreeNode[], open = false, badge?: string): TreeNode => ({ id, name, children, open, ...(badge ? { badge } : {}) });

function project(id: string, name: string, areas: { images: boolean; video: boolean; audio: boolean; render: boolean }, open: boolean): TreeNode {
  const sources: TreeNode[] = [];
  if (areas.images) sources.push(folder(`${id}-img`, t("wiz.tree.images"), [file(`${id}-pic`, t("wiz.tree.picture"))], open));
  if (areas.video) sources.push(folder(`${id}-vid`, t("wiz.tree.video"), [file(`${id}-clip`, t("wiz.tree.clip"))], open));
  if (areas.audio) sources.push(folder(`${id}-aud`, t("wiz.tree.audio"), []));
  const children: TreeNode[] = [
    file(`${id}-work`, `${name}.qnd`, t("wiz.tree.work")),
    folder(`${id}-src`, t("wiz.tree.sources"), sources, open, t("wiz.tree.sources_badge")),
  ];
  if (areas.render) children.push(folder(`${id}-render`, t("wiz.tree.render"), []));
  children.push(
    folder(`${id}-saves`, t("wiz.tree.saves"), [file(`${id}-v1`, `${name} v1.qnd`), file(`${id}-v2`, `${name} v2.qnd`)], open, t("wiz.tree.versions")),
  );
  return folder(id, name, children, open);
}

/** The demonstration's content, with the branches that start open. */
export function demoTree(): TreeNode[] {
  const all = { images: true, video: true, audio: true, render: true };
  const storage = folder(
    "storage",
    `${PRODUCT} Storage`,
    [
      file("base", "kestrix.json", t("wiz.tree.base")),
      folder("backups", "backups", [], false, t("wiz.tree.backups")),
      folder("files", "files", [], false, t("wiz.tree.files")),
      folder("models", "_models", [folder("m1", "qwen35-9b", []), folder("m2", "z-image-turbo", [])], false, t("wiz.tree.models")),
      folder("cache", "_cache", [], false, t("wiz.tree.cache")),
      folder("trash", "_trash", [], false, t("wiz.tree.trash")),
    ],
    false,
    t("wiz.tree.storage_badge"),
  );
  const direction = folder(
    "direction",
    t("wiz.tree.direction"),
    [project("p1", t("wiz.tree.p_teaser"), all, true), project("p2", t("wiz.tree.p_full"), { ...all, images: false }, false)],
    true,
  );
  const projects = folder(
    "projects",
    PRODUCT,
    [
      direction,
      project("p3", t("wiz.tree.p_board"), { images: true, video: false, audio: false, render: false }, false),
      project("p4", t("wiz.tree.p_reel"), { ...all, images: false }, false),
      { id: "more", name: t("wiz.tree.more"), more: true },
    ],
    true,
    t("wiz.tree.projects_badge"),
  );
  return [folder("docs", t("wiz.tree.docs"), [projects, storage], true)];
}

function initiallyOpen(nodes: TreeNode[], into: Set<string> = new Set()): Set<string> {
  for (const n of nodes) {
    if (n.open) into.add(n.id);
    if (n.children) initiallyOpen(n.children, into);
  }
  return into;
}

export function DemoTree() {
  const [nodes] = useState(demoTree);
  const [open, setOpen] = useState(() => initiallyOpen(nodes));
  const toggle = (id: string) =>
    setOpen((before) => {
      const next = new Set(before);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const draw = (list: TreeNode[], depth: number): ReactElement[] =>
    list.flatMap((n) => {
      if (n.more) return [<div key={n.id} className="qfw-tree__more" style={{ paddingLeft: depth * 16 + 16 }}>{n.name}</div>];
      const isFolder = n.children !== undefined;
      const shown = isFolder && open.has(n.id);
      const row = (
        <div
          key={n.id}
          className={`qfw-tree__item${isFolder ? " qfw-tree__item--folder" : ""}`}
          style={{ paddingLeft: depth * 16 }}
          data-wiz-tree={n.id}
          data-open={isFolder ? String(shown) : undefined}
          onClick={isFolder ? () => toggle(n.id) : undefined}
        >
          <span className="qfw-tree__arrow">{isFolder ? (shown ? "▾" : "▸") : ""}</span>
          <span aria-hidden="true">{isFolder ? "📁" : "📄"}</span>
          <span className="qfw-tree__name">{n.name}</span>
          {n.badge && <span className="qfw-tree__badge">{n.badge}</span>}
        </div>
      );
      return shown ? [row, ...draw(n.children!, depth + 1)] : [row];
    });
  return (
    <div className="qfw-tree" data-wiz-demo>
      {draw(nodes, 0)}
    </div>
  );
}
