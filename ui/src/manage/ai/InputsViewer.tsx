// A read-only look into the graph inputs of a task or note: one chip per
// input, and the open input's tabs shown as they are.
import { useState } from "react";
import { statusInfo } from "../../core/model/statuses";
import { isRec, type Rec } from "../../core/model/types";
import { findPage, pageTitle } from "../../core/pages";
import { appStore } from "../../core/store";
import { useSlice } from "../../core/store/observable";
import { t, translate } from "../../core/texts";
import { MaterialsList } from "../../files";
import { LazyPageEditor } from "../../notes";
import { tabPage } from "../tabs/objectTabsModel";
import type { AssistantInput } from "./assistantModel";

export interface InputsViewerProps {
  inputs: readonly AssistantInput[];
  onOpen(kind: "task" | "note", id: string): void;
  only?: string;
  onClose?: () => void;
}

const NOTE_DOT = "#7A8FD4";
const tabsOf = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);

export function InputsViewer({ inputs, onOpen, only, onClose }: InputsViewerProps) {
  const [openId, setOpenId] = useState<string | null>(only ?? null);
  const [tabId, setTabId] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const pages = useSlice(appStore, (s) => s.data?.pages ?? []);
  const shownId = only ?? openId;
  const input = inputs.find((i) => i.id === shownId);
  const tabs = input ? tabsOf(input.tabs) : [];
  const tab = tabs.find((x) => x.id === tabId) ?? tabs[0];
  const tabName = (x: Rec): string => {
    if (x.type === "canvas") return `🎨 ${String(x.name ?? "")}`;
    if (x.type === "files") return `📎 ${String(x.name ?? "")}`;
    const page = input ? tabPage(pages, input.kind, input.id, tabs, x) ?? findPage(pages, String(x.pageId ?? "")) : undefined;
    return page ? pageTitle(page) : t("kind.page");
  };
  return (
    <section className="qm-input-view" data-inputs-viewer={only ?? ""}>
      {!only && (
        <div className="qm-links" data-links="in">
          <span className="qm-dim">{t("graph.inputs")}</span>
          {inputs.map((i) => (
            <button
              key={i.id}
              type="button"
              className={i.id === openId ? "qm-chip qm-chip--on" : "qm-chip"}
              data-input-chip={i.id}
              onClick={() => {
                setOpenId(i.id === openId ? null : i.id);
                setTabId(null);
              }}
            >
              <span style={{ color: i.kind === "note" ? NOTE_DOT : statusInfo(i.status).color }}>●</span> {i.title}
            </button>
          ))}
        </div>
      )}
      {input && (
        <>
          <header className="qm-input-view__head">
            {tabs.map((x) => (
              <button key={String(x.id)} type="button" className={x === tab ? "qm-chip qm-chip--on" : "qm-chip"} onClick={() => setTabId(String(x.id))}>
                {tabName(x)}
              </button>
            ))}
            <span className="qm-win__grow" />
            <button type="button" className="qm-btn qm-btn--ghost" onClick={() => setExpanded(!expanded)}>
              {t(expanded ? "common.collapse_lc" : "common.expand_lc")}
            </button>
            <button type="button" className="qm-btn qm-btn--ghost" data-input-open onClick={() => onOpen(input.kind, input.id)}>
              {t("files.open")}
            </button>
            {only && onClose && (
              <button type="button" className="qm-icon-btn" title={t("common.close")} onClick={onClose}>
                ✕
              </button>
            )}
          </header>
          <div className="qm-input-view__body" style={{ maxHeight: expanded ? undefined : 460, overflowY: "auto" }}>
            <InputTab input={input} tabs={tabs} tab={tab} expanded={expanded} />
          </div>
        </>
      )}
    </section>
  );
}

function InputTab({ input, tabs, tab, expanded }: { input: AssistantInput; tabs: Rec[]; tab: Rec | undefined; expanded: boolean }) {
  const pages = useSlice(appStore, (s) => s.data?.pages ?? []);
  if (!tab) return <p className="qm-dim">{t("common.empty_yet")}</p>;
  if (tab.type === "files") return <MaterialsList value={typeof tab.content === "string" ? tab.content : "[]"} onSave={() => undefined} objectId={input.id} readOnly />;
  if (tab.type === "canvas")
    return (
      <div className="qm-otabs__canvas" style={{ height: expanded ? 460 : 240 }}>
        <p className="qm-dim">{translate("gate.will_appear", { v0: t("area.canvas") })}</p>
      </div>
    );
  const page = (tab.type ?? "text") === "text" ? tabPage(pages, input.kind, input.id, tabs, tab) : undefined;
  if (!page) return <p className="qm-dim">{t("common.empty_yet")}</p>;
  return <LazyPageEditor key={page.id} page={page} onSave={() => undefined} editable={false} minHeight={120} />;
}
