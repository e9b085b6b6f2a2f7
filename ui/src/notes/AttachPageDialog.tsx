// Gives a page a project or a task of a project as its owner.
import { useState } from "react";
import type { KestrixDocument, Rec } from "../core/model/types";
import { t } from "../core/texts";
import { Modal } from "../frame";
import "./AttachPageDialog.css";

export type AttachKind = "project" | "task";

export interface AttachPageDialogProps {
  data: KestrixDocument;
  pageTitle: string;
  onPick(kind: AttachKind, id: string): void;
  onClose(): void;
  /** Targets the page cannot take are left out. */
  offers?: (kind: AttachKind, id: string) => boolean;
}

const str = (v: unknown): string => (typeof v === "string" ? v.trim() : "");
const nameOf = (r: Rec): string => str(r.name) || str(r.title) || t("common.untitled");

interface ListProps {
  data: KestrixDocument;
  open: ReadonlySet<string>;
  toggle(id: string): void;
  pick(kind: AttachKind, id: string): void;
  offers: (kind: AttachKind, id: string) => boolean;
}

function ProjectRow({ project, depth, ...rest }: ListProps & { project: Rec; depth: number }) {
  const { data, open, toggle, pick, offers } = rest;
  const id = String(project.id);
  const isOpen = open.has(id);
  const tasks = data.tasks.filter((x) => x.projectId === id && offers("task", String(x.id)));
  const inner = data.projects.filter((p) => p.parentId === id);
  return (
    <div className="qn-attach__group" data-attach-project={id}>
      <div className="qn-attach__row" style={{ paddingLeft: 8 + depth * 16 }}>
        <button type="button" className="qn-attach__chevron" aria-expanded={isOpen} onClick={() => toggle(id)} data-attach-toggle={id}>
          {isOpen ? "▼" : "▶"}
        </button>
        {depth === 0 && <span className="qn-attach__dot" style={{ background: str(project.color) || "var(--qn-muted)" }} />}
        {offers("project", id) ? (
          <button type="button" className="qn-attach__name" onClick={() => pick("project", id)} data-attach-pick={`project:${id}`}>
            {nameOf(project)}
          </button>
        ) : (
          <span className="qn-attach__name qn-attach__name--off">{nameOf(project)}</span>
        )}
      </div>
      {isOpen && (
        <>
          {tasks.map((task) => (
            <button
              key={String(task.id)}
              type="button"
              className="qn-attach__task"
              style={{ paddingLeft: 34 + depth * 16 }}
              onClick={() => pick("task", String(task.id))}
              data-attach-pick={`task:${String(task.id)}`}
            >
              {nameOf(task)}
            </button>
          ))}
          {inner.map((p) => (
            <ProjectRow key={String(p.id)} {...rest} project={p} depth={depth + 1} />
          ))}
        </>
      )}
    </div>
  );
}

export function AttachPageDialog({ data, pageTitle, onPick, onClose, offers = () => true }: AttachPageDialogProps) {
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const toggle = (id: string) =>
    setOpen((prev) => {
      const next = new Set(prev);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const pick = (kind: AttachKind, id: string) => {
    onPick(kind, id);
    onClose();
  };
  const directions = data.projects.filter((p) => !str(p.parentId));
  return (
    <Modal
      title={t("page.attach")}
      width={440}
      onClose={onClose}
      footer={
        <button type="button" className="qn-attach__cancel" onClick={onClose}>
          {t("common.cancel")}
        </button>
      }
    >
      <div className="qn-attach" data-attach-dialog>
        <p className="qn-attach__note">
          {t("page.attach.lead")}
          {pageTitle}
          {t("page.attach.note")}
        </p>
        <div className="qn-attach__list">
          {directions.length === 0 ? (
            <p className="qn-attach__none">{t("proj.no_directions_hint")}</p>
          ) : (
            directions.map((d) => <ProjectRow key={String(d.id)} data={data} project={d} depth={0} open={open} toggle={toggle} pick={pick} offers={offers} />)
          )}
        </div>
      </div>
    </Modal>
  );
}
