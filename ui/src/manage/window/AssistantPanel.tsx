// The assistant panel as a window shows it: the object's chat, its project's
// name and the page of the active tab.
import type { Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { useSlice } from "../../core/store/observable";
import { projectFullName } from "../../core/model/projectTree";
import { chatOf, type AssistantInput } from "../ai/assistantModel";
import { ObjectAssistant } from "../ai/ObjectAssistant";
import { tabPage, tabsOf } from "../tabs/objectTabsModel";

export interface AssistantPanelProps {
  kind: "task" | "note";
  record: Rec;
  projects: readonly Rec[];
  inputs: readonly AssistantInput[];
  tabId: string | null;
  onChange(patch: Rec): void;
  onClose(): void;
  onInsert(text: string): void;
}

export function AssistantPanel({ kind, record, projects, inputs, tabId, onChange, onClose, onInsert }: AssistantPanelProps) {
  const pages = useSlice(appStore, (s) => s.data?.pages ?? []);
  const id = String(record.id);
  const tabs = tabsOf(record);
  const tab = tabs.find((x) => x.id === tabId) ?? tabs[0];
  const page = tab ? tabPage(pages, kind, id, tabs, tab) : undefined;
  const project = typeof record.projectId === "string" ? projectFullName(projects, record.projectId) : "";
  return (
    <ObjectAssistant
      title={String(record.title ?? "")}
      objectId={id}
      projectName={project}
      inputs={inputs}
      currentPage={page ? { id: page.id } : null}
      allPages={tabs}
      chat={chatOf(record.chat)}
      onSaveChat={(chat) => onChange({ chat })}
      onClose={onClose}
      onInsert={onInsert}
    />
  );
}
