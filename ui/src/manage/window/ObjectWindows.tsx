// The one object window of the manage area, with the data and handlers the
// root supplies.
import type { MouseEvent } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import type { MenuItem } from "../AreaMenu";
import type { AreaOps } from "../areaOps";
import type { Pomodoro } from "../pomodoro";
import { NoteWindow } from "./NoteWindow";
import { TaskWindow } from "./TaskWindow";
import { linkInputs, linkOutputs, type OpenObject } from "./windowLinks";
import { insertIntoTabPage, PAGE_RELOAD } from "../tabs/objectTabsModel";
import { appStore } from "../../core/store";

export interface ObjectWindowsProps {
  data: KestrixDocument;
  open: OpenObject;
  canGoBack: boolean;
  ops: AreaOps;
  pomo: Pomodoro | null;
  now: number;
  pomoDefaults: { work: number; brk: number };
  onStartPomo(taskId: string, work: number, brk: number): void;
  onStopPomo(): void;
  onClose(): void;
  onBack(): void;
  onOpenInput(kind: "task" | "note", id: string): void;
  askDeleteTask(id: string): void;
  askDeleteNote(id: string): void;
  onCopyTab(owner: OpenObject, tab: Rec): void;
  clip: Rec | null;
  onPasteTab(owner: OpenObject): void;
  openMenu(e: MouseEvent, items: MenuItem[]): void;
}

export function ObjectWindows(p: ObjectWindowsProps) {
  const { data, open, ops } = p;
  const back = p.canGoBack ? p.onBack : undefined;
  const insertAi = (tabId: string | null, text: string) => {
    // Pending typing reaches the document first; the open editor then loads the page again.
    appStore.getState().runBeforeFlush();
    const current = appStore.getState().data;
    const made = current ? insertIntoTabPage(current, open.id, tabId, text) : null;
    if (!made) return;
    appStore.getState().persist(made.data);
    window.dispatchEvent(new CustomEvent(PAGE_RELOAD, { detail: { pageId: made.pageId } }));
  };
  if (open.kind === "note") {
    const note = data.notes.find((n) => n.id === open.id);
    if (!note) return null;
    return (
      <NoteWindow
        note={note}
        projects={data.projects}
        onClose={p.onClose}
        onChange={(patch) => ops.updateNote(open.id, patch)}
        onDelete={() => p.askDeleteNote(open.id)}
        onCopy={(tab) => p.onCopyTab(open, tab)}
        clip={p.clip}
        onPasteTab={() => p.onPasteTab(open)}
        inputs={linkInputs(data, note)}
        onOpenInput={p.onOpenInput}
        {...(back ? { onBack: back } : {})}
      />
    );
  }
  const task = data.tasks.find((x) => x.id === open.id);
  if (!task) return null;
  return (
    <TaskWindow
      task={task}
      projects={data.projects}
      people={data.people}
      onClose={p.onClose}
      onChange={(patch) => ops.updateTask(open.id, patch)}
      onDelete={() => p.askDeleteTask(open.id)}
      onToggle={() => ops.toggleDone(open.id)}
      pomo={p.pomo}
      now={p.now}
      pomoDefaults={p.pomoDefaults}
      onStartPomo={(work, brk) => p.onStartPomo(open.id, work, brk)}
      onStopPomo={p.onStopPomo}
      inputs={linkInputs(data, task)}
      outputs={linkOutputs(data, open.id)}
      onOpenInput={p.onOpenInput}
      {...(back ? { onBack: back } : {})}
      onGcalAction={(action) => void ops.calendar(open.id, action)}
      openMenu={p.openMenu}
      clip={p.clip}
      onCopyTab={(tab) => p.onCopyTab(open, tab)}
      onPasteTab={() => p.onPasteTab(open)}
      onInsertAi={insertAi}
    />
  );
}
