// A note of the graph in its own window: project, copy of its first tab,
// full screen, delete, the title and its inputs.
import { useState } from "react";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { ObjectTabs } from "../tabs/ObjectTabs";
import { tabsOf } from "../tabs/objectTabsModel";
import { InputsViewer } from "../ai/InputsViewer";
import { AssistantPanel } from "./AssistantPanel";
import { WindowFrame } from "./WindowFrame";
import { BackButton, CloseButton, FullToggle, TitleField, type LinkItem } from "./windowParts";
import { ProjectSelect } from "../../core/widgets/ProjectSelect";
import "./window.css";

export interface NoteWindowProps {
  note: Rec;
  projects: readonly Rec[];
  onClose(): void;
  onChange(patch: Rec): void;
  onDelete(): void;
  onCopy(tab: Rec): void;
  inputs: readonly LinkItem[];
  onOpenInput(kind: "task" | "note", id: string): void;
  onBack?: () => void;
  clip: Rec | null;
  onPasteTab(): void;
  onInsertAi?: (tabId: string | null, text: string) => void;
}

export function NoteWindow({ note, projects, onClose, onChange, onDelete, onCopy, inputs, onOpenInput, onBack, clip, onPasteTab, onInsertAi }: NoteWindowProps) {
  const [full, setFull] = useState(false);
  const [tabId, setTabId] = useState<string | null>(null);
  const [help, setHelp] = useState(false);
  const firstTab = Array.isArray(note.tabs) ? (note.tabs.find((x) => typeof x === "object" && x !== null) as Rec | undefined) : undefined;
  return (
    <WindowFrame kind="note" objectId={String(note.id)} full={full} setFull={setFull} onClose={onClose} backdropCloses skipHandledEscape>
      <header className="qm-win__head">
        {onBack && (
          <BackButton onBack={onBack} />
        )}
        <ProjectSelect projects={projects} value={note.projectId} none={t("common.no_project")} onChange={(id) => onChange({ projectId: id })} />
        <span className="qm-win__grow" />
        <button type="button" className="qm-btn qm-btn--ghost" title={t("page.ai.sees")} data-note-help aria-pressed={help} onClick={() => setHelp(!help)}>
          {t(help ? "task.ai_hide" : "page.ai.help")}
        </button>
        {firstTab && (
          <button type="button" className="qm-btn qm-btn--ghost" data-note-copy onClick={() => onCopy(firstTab)}>
            {t("common.copy_btn")}
          </button>
        )}
        <FullToggle full={full} setFull={setFull} on={t("common.fullscreen")} off={t("common.exit_fullscreen")} />
        <button type="button" className="qm-btn qm-btn--ghost" data-note-delete onClick={onDelete}>
          {t("common.delete")}
        </button>
        <CloseButton onClose={onClose} />
      </header>
      <div className="qm-win__main">
        <TitleField value={note.title} placeholder={t("note.title_ph")} onChange={(title) => onChange({ title })} />
        {inputs.length > 0 && <InputsViewer inputs={inputs} onOpen={onOpenInput} />}
        {help && <AssistantPanel kind="note" record={note} projects={projects} inputs={inputs} tabId={tabId} onChange={onChange} onClose={() => setHelp(false)} onInsert={(text) => onInsertAi?.(tabId, text)} />}
        <ObjectTabs
          tabs={tabsOf(note)}
          activeId={tabId}
          setActiveId={setTabId}
          onChangeTabs={(tabs) => onChange({ tabs })}
          clip={clip}
          onCopyTab={onCopy}
          onPasteTab={onPasteTab}
          full={full}
          onToggleFull={() => setFull(!full)}
          minusHeight={300}
          objectId={String(note.id)}
          onLeave={onClose}
        />
      </div>
    </WindowFrame>
  );
}
