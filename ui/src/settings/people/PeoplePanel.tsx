// The address book of assignees: the list, and a card that saves every
// keystroke at once.
import { useRef, useState } from "react";
import { taskColors } from "../../core/colors";
import { saveMediaFromFile } from "../../core/media/refs";
import { addPersonIn, deletePerson, patchPersonIn, personDisplayName, personTasks } from "../../core/model/people";
import type { KestrixDocument, Rec } from "../../core/model/types";
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { plural, t } from "../../core/texts";
import { confirmDialog } from "../../frame";
import { ProjectSelect } from "../../core/widgets/ProjectSelect";
import { PersonAvatar } from "./PersonAvatar";
import "./people.css";

export interface PeoplePanelProps {
  store: AppStore;
  onOpenTask(id: string): void;
}

/** The body of the delete confirmation: the count worded for Russian numbers ("У 21 задачи"). */
export function deletePersonBody(count: number): string {
  if (count === 0) return t("people.delete.none");
  return t("people.delete.body", { v0: count, v1: plural(count, t("count.task.few"), t("count.task.many"), t("count.task.many")) });
}

function Card({ store, doc, person, onBack, onOpenTask }: { store: AppStore; doc: KestrixDocument; person: Rec; onBack(): void; onOpenTask(id: string): void }) {
  const [photoError, setPhotoError] = useState("");
  const [colours, setColours] = useState(false);
  const file = useRef<HTMLInputElement>(null);
  const id = String(person.id);
  const save = (patch: Rec) => {
    const current = store.getState().data;
    if (current) store.getState().persist(patchPersonIn(current, id, patch));
  };
  const field = (key: string, label: string, placeholder: string, hint?: string) => (
    <label className="qm-field" key={key}>
      <span className="qm-field__label">{label}</span>
      <input className="qm-input" data-person-field={key} value={String(person[key] ?? "")} placeholder={placeholder} onChange={(e) => save({ [key]: e.target.value })} onKeyDown={(e) => e.stopPropagation()} />
      {hint && <span className="qm-note">{hint}</span>}
    </label>
  );
  const tasks = personTasks(doc, id);
  const pickPhoto = async (chosen: File | undefined) => {
    if (file.current) file.current.value = "";
    if (!chosen) return;
    setPhotoError("");
    try {
      save({ photo: await saveMediaFromFile(chosen) });
    } catch (e) {
      setPhotoError(t("people.photo_failed", { v0: e instanceof Error ? e.message : String(e) }));
    }
  };
  const askDelete = async () => {
    const ok = await confirmDialog({
      title: t("common.delete_q", { v0: personDisplayName(person) }),
      message: deletePersonBody(tasks.length),
      confirmLabel: t("common.yes_delete"),
      cancelLabel: t("common.cancel"),
    });
    if (!ok) return;
    const current = store.getState().data;
    if (current) store.getState().persist(deletePerson(current, id));
    onBack();
  };
  return (
    <div className="qm-person" data-person-card={id}>
      <button type="button" className="qm-btn qm-btn--ghost" data-people-back onClick={onBack}>
        {t("people.all")}
      </button>
      <div className="qm-person__top">
        <span className="qm-person__photo">
          <PersonAvatar person={person} size={64} />
          <button type="button" className="qm-icon-btn qm-person__edit" title={t(person.photo ? "people.replace_photo" : "people.upload_photo")} onClick={() => file.current?.click()}>
            ✎
          </button>
          <input ref={file} type="file" accept="image/*" hidden data-person-photo onChange={(e) => void pickPhoto(e.target.files?.[0])} />
        </span>
        <div className="qm-person__name">
          <input className="qm-input qm-person__nameinput" data-person-field="name" value={String(person.name ?? "")} placeholder={t("common.name_short")} onChange={(e) => save({ name: e.target.value })} onKeyDown={(e) => e.stopPropagation()} />
          <span className="qm-person__colour">
            <button type="button" className="qm-swatch qm-swatch--on" style={{ background: String(person.color ?? "") }} title={t("people.color")} data-person-color={String(person.color ?? "")} onClick={() => setColours((x) => !x)} />
            <span className="qm-note">{t("people.color.hint")}</span>
          </span>
          {colours && (
            <span className="qm-person__swatches">
              {taskColors.map((c) => (
                <button key={c} type="button" className={c === person.color ? "qm-swatch qm-swatch--on" : "qm-swatch"} style={{ background: c }} data-swatch={c} onClick={() => {
                  save({ color: c });
                  setColours(false);
                }} />
              ))}
            </span>
          )}
        </div>
      </div>
      {photoError && <p className="qm-note qm-note--danger">{photoError}</p>}
      <div className="qm-person__fields">
        {field("tg", "Telegram", "@nickname")}
        {field("email", t("people.email"), "name@example.com")}
        {field("phone", t("people.phone"), "+7…")}
        <label className="qm-field">
          <span className="qm-field__label">{t("people.project")}</span>
          <ProjectSelect projects={doc.projects} value={person.projectId} none={t("people.unset")} onChange={(pid) => save({ projectId: pid })} />
          <span className="qm-note">{t("people.project.hint")}</span>
        </label>
        {field("calendarUrl", t("people.calendar"), t("people.calendar.dead"), t("people.calendar.hint"))}
      </div>
      <div className="qm-person__tasks" data-person-tasks={tasks.length}>
        <span className="qm-field__label">
          {t("people.tasks")} {tasks.length}
        </span>
        {tasks.length === 0 && <p className="qm-note">{t("people.no_tasks")}</p>}
        {tasks.map((task) => {
          const project = doc.projects.find((p) => p.id === task.projectId);
          const title = String(task.title ?? "").trim() || t("common.untitled");
          return (
            <button key={String(task.id)} type="button" className="qm-link" onClick={() => onOpenTask(String(task.id))}>
              <span className="qm-link__dot" style={{ background: typeof project?.color === "string" ? project.color : "var(--qn-dim)" }} />
              <span className={task.done === true ? "qm-link__title qm-link__title--done" : "qm-link__title"}>{title}</span>
              {project && <span className="qm-dim">{String(project.name ?? "")}</span>}
            </button>
          );
        })}
      </div>
      <footer className="qm-person__foot">
        <button type="button" className="qm-btn qm-btn--ghost qm-danger" data-person-delete onClick={() => void askDelete()}>
          {t("people.delete")}
        </button>
        <span className="qm-note">{t("people.autosave")}</span>
        <button type="button" className="qm-btn qm-btn--accent" onClick={onBack}>
          {t("common.save")}
        </button>
      </footer>
    </div>
  );
}

export function PeoplePanel({ store, onOpenTask }: PeoplePanelProps) {
  const doc = useSlice(store, (s) => s.data);
  const [selected, setSelected] = useState<string | null>(null);
  if (!doc) return null;
  const person = selected ? doc.people.find((p) => p.id === selected) : undefined;
  if (person) return <Card key={selected} store={store} doc={doc} person={person} onBack={() => setSelected(null)} onOpenTask={onOpenTask} />;
  const add = () => {
    const current = store.getState().data;
    if (!current) return;
    const made = addPersonIn(current);
    store.getState().persist(made.data);
    setSelected(made.id);
  };
  return (
    <div className="qm-people" data-people-panel>
      <p className="qm-note">{t("people.intro")}</p>
      <div className="qm-people__list">
        {doc.people.length === 0 && <p className="qm-dim">{t("people.empty")}</p>}
        {doc.people.map((p) => {
          const project = doc.projects.find((x) => x.id === p.projectId);
          return (
            <button key={String(p.id)} type="button" className="qm-people__row" data-person-row={String(p.id)} onClick={() => setSelected(String(p.id))}>
              <PersonAvatar person={p} />
              <span className="qm-people__name">{personDisplayName(p)}</span>
              {project && <span className="qm-dim">{String(project.name ?? "")}</span>}
              <span className="qm-dim">›</span>
            </button>
          );
        })}
      </div>
      <button type="button" className="qm-btn" data-people-add onClick={add}>
        {t("people.add")}
      </button>
    </div>
  );
}
