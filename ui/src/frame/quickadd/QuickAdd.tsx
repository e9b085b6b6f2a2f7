// Quick add: a quick palette over the command catalogue, or, after a
// leading "/", a new task written as an everyday phrase with a live preview.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { pushRecentCommand } from "../../core/settings/ui";
import { currentLanguage, t } from "../../core/texts";
import { searchCommands, type SearchDoc, type SearchItem } from "../palette/search";
import { parseTaskPhrase, type ParsedTask } from "./phrase";
import { joinedTranscript, recognitionClass, type Recognition } from "./speech";
import { clockText } from "../../core/model/slotEdits";
import { dayMonthText } from "../../core/days";
import "./QuickAdd.css";

export interface QuickAddProject {
  id: string;
  name: string;
  color?: string;
}

export interface QuickAddProps {
  initialText?: string;
  projects: readonly QuickAddProject[];
  doc: SearchDoc;
  history: readonly string[];
  onClose: () => void;
  /** Creates the task; `open` asks for its card too. */
  onCreate: (task: ParsedTask, open: boolean) => void;
  /** Runs a palette result like `qn-run-command`. */
  onRun: (item: SearchItem) => void;
  now?: () => Date;
}

const KIND_ICON: Record<string, string> = { view: "◈", panel: "▤", page: "▤", project: "●", task: "◻", note: "📝", pomodoro: "▶" };

/** Quick add opened for a new task (its key, the tray, a "new task" button) starts in task mode: the preview and "Добавить" show at once. */
export const QUICK_TASK_TEXT = "/";

/** Task mode after leading blanks and a "/"; the phrase drops every leading "/". */
export function quickAddMode(text: string): { creating: boolean; phrase: string } {
  const lead = text.trimStart();
  return lead.startsWith("/") ? { creating: true, phrase: lead.replace(/^\/+/, "") } : { creating: false, phrase: "" };
}

export function QuickAdd({ initialText = "", projects, doc, history, onClose, onCreate, onRun, now }: QuickAddProps) {
  const [text, setText] = useState(initialText);
  const [sel, setSel] = useState(0);
  const [micNote, setMicNote] = useState("");
  const [listening, setListening] = useState(false);
  const recognition = useRef<Recognition | null>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
    return () => recognition.current?.stop();
  }, []);

  const { creating, phrase } = quickAddMode(text);
  const parsed = useMemo(() => (creating ? parseTaskPhrase(phrase, projects, now?.() ?? new Date()) : null), [creating, phrase, projects, now]);
  const results = useMemo(() => (creating ? [] : searchCommands(text, doc, history)), [creating, text, doc, history]);

  useEffect(() => setSel(0), [text, results.length]);

  const create = (open: boolean) => {
    // An empty phrase creates nothing.
    if (!parsed) return;
    onCreate(parsed, open);
    onClose();
  };
  const run = (i: number) => {
    const item = results[i];
    if (!item) return;
    onClose();
    if (item.kind === "view" || item.kind === "panel") pushRecentCommand(item.id);
    onRun(item);
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") onClose();
    else if (e.key === "Enter") {
      if (creating) create(false);
      else run(sel);
    } else if (!creating && e.key === "ArrowDown") setSel((s) => Math.min(s + 1, Math.max(0, results.length - 1)));
    else if (!creating && e.key === "ArrowUp") setSel((s) => Math.max(0, s - 1));
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  const toggleMic = () => {
    if (recognition.current) {
      recognition.current.stop();
      return;
    }
    const Ctor = recognitionClass();
    if (!Ctor) {
      setMicNote(t("mic.no_api"));
      return;
    }
    try {
      const r = new Ctor();
      r.lang = currentLanguage() === "en" ? "en-US" : "ru-RU";
      r.interimResults = true;
      r.continuous = false;
      r.onresult = (e) => setText(joinedTranscript(e.results));
      r.onerror = () => setMicNote(t("mic.blocked"));
      r.onend = () => {
        recognition.current = null;
        setListening(false);
      };
      recognition.current = r;
      setMicNote("");
      r.start();
      setListening(true);
    } catch {
      recognition.current = null;
      setMicNote(t("mic.unavailable"));
    }
  };

  const project = parsed?.projectId ? projects.find((p) => p.id === parsed.projectId) : undefined;

  return (
    <div className="qn-qa-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="qn-qa" role="dialog" aria-modal="true" onKeyDown={onKey}>
        <div className="qn-qa-field">
          <input
            ref={input}
            value={text}
            spellCheck={false}
            placeholder={creating ? t("palette.example") : t("palette.ph")}
            onChange={(e) => setText(e.target.value)}
          />
          {creating && (
            <button type="button" className={listening ? "qn-qa-mic on" : "qn-qa-mic"} title={t("mic.title")} aria-label={t("mic.title")} onClick={toggleMic}>
              {listening ? "◉" : "🎙"}
            </button>
          )}
        </div>
        {micNote && <div className="qn-qa-note">{micNote}</div>}
        {creating ? (
          <>
            {parsed && phrase.trim() !== "" && (
              <div className="qn-qa-preview" data-qa-preview="">
                <span className="qn-qa-title">{parsed.title}</span>
                {project && (
                  <span className="qn-qa-chip">
                    <i className="qn-qa-dot" style={{ background: project.color ?? "#7A8FD4" }} />
                    {project.name}
                  </span>
                )}
                <span className="qn-qa-chip">
                  {parsed.estimate} {t("unit.hour_short")}
                </span>
                {parsed.date ? <span className="qn-qa-chip">{dayMonthText(parsed.date)}</span> : <span className="qn-qa-chip">{t("task.to_inbox")}</span>}
                {parsed.startMin !== null && parsed.endMin !== null && (
                  <span className="qn-qa-chip amber">
                    {clockText(parsed.startMin)}–{clockText(parsed.endMin)}
                  </span>
                )}
                {parsed.repeat && <span className="qn-qa-chip">{t("repeat.daily_btn")}</span>}
                {parsed.important && <span className="qn-qa-chip mark">{t("task.important")}</span>}
                {parsed.urgent && <span className="qn-qa-chip mark">{t("task.urgent")}</span>}
              </div>
            )}
            <div className="qn-qa-actions">
              <button type="button" className="qn-qa-primary" data-qa-add onClick={() => create(false)}>
                {t("common.add_enter")}
              </button>
              <button type="button" data-qa-add-open onClick={() => create(true)}>
                {t("common.add_open")}
              </button>
            </div>
            <div className="qn-qa-hint">{t("palette.grammar")}</div>
          </>
        ) : (
          <>
            <div className="qn-qa-list">
              {results.length === 0 && <div className="qn-qa-empty">{t("common.nothing_found")}</div>}
              {results.map((item, i) => (
                <div
                  key={`${item.kind}:${item.id}`}
                  className={i === sel ? "qn-qa-row sel" : "qn-qa-row"}
                  style={item.kind === "project" && item.color ? { borderLeftColor: item.color } : undefined}
                  onMouseEnter={() => setSel(i)}
                  onClick={() => run(i)}
                >
                  <span className="qn-qa-row-icon">{KIND_ICON[item.kind] ?? "›"}</span>
                  <span className="qn-qa-row-label">{item.label}</span>
                  {item.sub && <span className="qn-qa-row-sub">{item.sub}</span>}
                </div>
              ))}
            </div>
            <div className="qn-qa-foot">
              <span>{t("palette.updown")}</span>
              <span>{t("palette.enter")}</span>
              <span>{t("palette.esc")}</span>
              <span className="qn-qa-foot-right">{t("palette.triggers")}</span>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
