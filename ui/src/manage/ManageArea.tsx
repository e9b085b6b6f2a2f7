// The root of the manage area: its header items, one view at a time, and
// the floating layer (menu, messages) that stays reachable while another
// area is shown. Every change goes through the area's operations.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { dayKey, parseDayKey, weekStartOf } from "../core/days";
import { applyStatuses } from "../core/model/statuses";
import { isRec, type KestrixDocument, type Rec } from "../core/model/types";
import type { AppStore } from "../core/store/appStore";
import { useSlice } from "../core/store/observable";
import { t } from "../core/texts";
import {
  isEditableTarget,
  AreaToast,
  bigToast,
  confirmDialog,
  timedToast,
  toast,
  applyAudioSettings,
  playDueTone,
  playPomodoroEnd,
  playSuccess,
  setSoundsEnabled,
  onNotificationAction,
  sendNotification,
  showMainWindow,
  QUICK_TASK_TEXT,
  QuickAdd,
  newTaskFromPhrase,
  dropUnit,
  shownArea,
  TabStrip,
  type PlainTab,
  SHELL_LEVELS,
  useShellLevel,
  TaskPicker,
} from "../frame";
import { createReminders } from "./reminders";
import { StreakPopover } from "./rewards/StreakPopover";
import { currentStreak } from "./rewards/achievements";
import { useDataUpkeep, BackupQuestion, asksForBackupFolder, SettingsWindow } from "../settings";
import { SupportDot, useSupportUnread } from "../support";
import { useFeedbackNew } from "../review";
import { logAction, setArea } from "../core/actionlog";
import { isAutomation } from "../core/bridge";
import { CompactManage } from "./compact/CompactManage";
import { COMPACT_MAX_PX } from "./compact/compactModel";
import { shellApi } from "../core/native";
import { tabAsExport, tabFromExport } from "../core/pages";
import { createPomodoro, pomoDefaultsOf, type Pomodoro } from "./pomodoro";
import { AiTools, MoneyPage, ObjectWindows, WorksTreeWindow } from "./lazyWindows";
import { PomodoroBadge } from "./PomodoroBadge";
import { getUiPrefs } from "../core/settings/ui";
import { useAchievementClock } from "./rewards/achievementClock";
import { pickPraise } from "./rewards/praise";
import { pushBack, type OpenObject } from "./window/windowLinks";
import { projectFullName, subProjects } from "../core/model/projectTree";
import { AreaMenu, type MenuItem, type MenuState } from "./AreaMenu";
import { createAreaOps, type AreaOps } from "./areaOps";
import {
  capacityFor,
  closeProjectTab,
  filteredTasks,
  hoursByDay,
  hoursRange,
  pickProject,
  pickView,
  samePlace,
  START_PLACE,
  type Place,
  GLOBAL_VIEWS,
  sideCounts,
} from "./areaModel";
import { runCommand, type CommandResult, type AiTool } from "./commands";
import { manageKey } from "./keyboard";
import { findTask } from "../core/model/taskEdits";
import { usePublish } from "../assistant";
import { assistantManageOps } from "./assistantOps";
import { taskMenuItems } from "./taskMenu";
import { areaDocAccess } from "./rows/AreaDocButton";
import { TodayView } from "./TodayView";
import { SomedayView } from "./views/SomedayView";
import { TableView } from "./views/TableView";
import { capturedTask } from "./views/somedayModel";
import { MonthView } from "./views/MonthView";
import { WeekView } from "./views/WeekView";
import { KanbanBoard } from "./views/KanbanBoard";
import { TimelineView } from "./views/TimelineView";
import { openAreaDocument } from "../core/objects";
import { capacityMenuItems, monthDayMenuItems } from "./dayMenus";
import { ViewPalette } from "./ViewPalette";
import { ManageSidebar } from "./ManageSidebar";
import { DeleteProjectDialog, ProjectDialog } from "./ProjectDialog";
import { projectChainCounts } from "./projectEdits";
// Graph board, project list and sections.
import { GraphBoard } from "./graph/GraphBoard";
import { createGraphOps } from "./graph/graphOps";
import { ProjectListView } from "./views/ProjectListView";
import { SectionsView } from "./views/SectionsView";
// Statistics, the money page and the project header that opens it.
import { StatsPage } from "./stats/StatsPage";
import { HEADER_VIEWS, ProjectHeaderMount } from "./ProjectHeaderMount";
import "./manage.css";

const CALENDAR_PULL_MS = 300_000;

// The views built so far; the others join as their screens arrive.
const VIEWS: Readonly<Record<string, true>> = { today: true, week: true, month: true, timeline: true, board: true, table: true, inbox: true, graph: true, notes: true };
export const viewExists = (id: string): boolean => Object.hasOwn(VIEWS, id);

// Kept outside the component: a remount shows the last view until the program restarts.
let rememberedPlace: Place = START_PLACE;

type ProjectDialogState = { kind: "new"; parentId: string | null } | { kind: "edit"; id: string } | { kind: "delete"; id: string };

const VIEW_LABEL: Readonly<Record<string, string>> = {
  today: "view.today",
  week: "view.week",
  month: "view.month",
  timeline: "view.gantt",
  board: "view.kanban",
  table: "view.table",
  notes: "view.sections",
  inbox: "view.someday",
  graph: "area.tree",
  list: "proj.seg.list",
};
const viewLabel = (id: string): string => t(VIEW_LABEL[id] ?? id);

export interface ManageHandle {
  createTask(fields: Rec): string | null;
  openQuickAdd(text: string): void;
}

export interface ManageAreaProps {
  store: AppStore;
  hidden: boolean;
  workspaceSwitcher?: ReactNode;
  panelRequest?: { kind: "settings"; cat: string | null } | null;
  /** The frame's header slot after the area plate. */
  headSlot: HTMLElement | null;
  /** A dialog of the frame (shortcut sheet, project dialog) holds the keyboard. */
  frameBusy: boolean;
  /** The quick add opened or closed: the frame's keys wait meanwhile. */
  onQuickAdd?(open: boolean): void;
  onHandle?(handle: ManageHandle | null): void;
  /** The storage folder and the program's name and version, for the settings window. */
  storageRoot?: string | null;
  app?: string;
  /** The assistant panel is open; without `onOpenAssistant` there is no assistant button. */
  aiOpen?: boolean;
  onOpenAssistant?(): void;
}

function visibleViewIds(doc: KestrixDocument): string[] {
  const views = Array.isArray(doc.settings.views) ? doc.settings.views : [];
  return views.filter((v) => v.visible === true && typeof v.id === "string").map((v) => v.id);
}

function SaveState({ store, dot }: { store: AppStore; dot: boolean }) {
  const state = useSlice(store, (s) => s.saveState);
  const word = state === "saving" ? t("app.saving") : state === "saved" ? t("app.saved") : state === "error" ? t("common.error") : "";
  if (dot)
    return (
      <span className={state === "error" ? "qm-save qm-save--error" : "qm-save"} title={word || t("app.saved")} data-save-state={state}>
        ●
      </span>
    );
  return (
    <span className={state === "error" ? "qm-save qm-save--error" : "qm-save"} role="status" data-save-state={state}>
      {word}
    </span>
  );
}

// A theme change remounts the frame; the open settings window comes back on the item it showed.
let rememberedSettings: { cat: string | null; find?: string } | null = null;

export function ManageArea({ store, hidden, headSlot, frameBusy, onQuickAdd, onHandle, panelRequest, storageRoot = null, app = "", aiOpen = false, onOpenAssistant }: ManageAreaProps) {
  const data = useSlice(store, (s) => s.data);
  const gcalPending = useSlice(store, (s) => s.gcalPending);
  const shellLevel = useShellLevel();
  const [place, setPlaceState] = useState<Place>(rememberedPlace);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  // Read by the keys alone: a view handing its ids draws nothing.
  const visibleIds = useRef<string[]>([]);
  const setVisibleIds = useCallback((ids: string[]) => {
    visibleIds.current = ids;
  }, []);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [burst, setBurst] = useState(0);
  const [dialog, setDialog] = useState<ProjectDialogState | null>(null);
  const [rangePick, setRangePick] = useState<{ day: string; a: number; b: number; rect: DOMRect } | null>(null);
  const [palette, setPalette] = useState(false);
  const confirming = useRef(false);
  const [win, setWin] = useState<OpenObject | null>(null);
  const [backStack, setBackStack] = useState<OpenObject[]>([]);
  // The area a window was opened from elsewhere; forgotten once the user leaves the manage area meanwhile.
  const origin = useRef<{ area: string; sawManage: boolean } | null>(null);
  // Read by the tabs of the windows once they arrive.
  const [clip, setClip] = useState<Rec | null>(null);
  const [pomo, setPomo] = useState<Pomodoro | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [pomoMenu, setPomoMenu] = useState(false);
  const [streakOpen, setStreakOpen] = useState(false);
  const [worksOpen, setWorksOpen] = useState(false);
  const [statsOpen, setStatsOpen] = useState(false);
  const [moneyOpen, setMoneyOpen] = useState(false);
  const [aiTool, setAiTool] = useState<AiTool | null>(null);
  const [narrow, setNarrow] = useState(() => window.innerWidth < COMPACT_MAX_PX);
  const [desktopForced, setDesktopForced] = useState(false);
  useEffect(() => {
    const on = () => setNarrow(window.innerWidth < COMPACT_MAX_PX);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  const streakBtn = useRef<HTMLButtonElement>(null);
  const [quick, setQuick] = useState<string | null>(null);
  // The month shown by the month and timeline views.
  const [cursor, setCursor] = useState(() => new Date());
  const [settingsWin, setSettingsWinState] = useState<{ cat: string | null; find?: string } | null>(() => rememberedSettings);
  const setSettingsWin = useCallback((next: { cat: string | null; find?: string } | null) => {
    rememberedSettings = next;
    setSettingsWinState(next);
  }, []);
  const supportUnread = useSupportUnread();
  const feedbackNew = useFeedbackNew();
  const openSettings = useCallback((cat: string | null, find?: string) => {
    setSettingsWin(find ? { cat, find } : { cat });
  }, [setSettingsWin]);
  useEffect(() => {
    if (panelRequest?.kind === "settings") openSettings(panelRequest.cat);
  }, [panelRequest, openSettings]);
  useEffect(() => {
    const on = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail as Rec | null;
      openSettings(detail && typeof detail.cat === "string" ? detail.cat : null, typeof detail?.find === "string" ? detail.find : undefined);
    };
    window.addEventListener("qn-open-settings", on);
    return () => window.removeEventListener("qn-open-settings", on);
  }, [openSettings]);
  const openQuickAdd = useCallback((text: string) => setQuick(text), []);
  useEffect(() => onQuickAdd?.(quick !== null), [quick, onQuickAdd]);

  const setPlace = useCallback((make: (p: Place) => Place) => {
    setPlaceState((p) => {
      const next = samePlace(p, make(p));
      if (next === p) return p;
      if (next.view !== p.view) {
        setSelectedId(null);
        setVisibleIds([]);
      }
      rememberedPlace = next;
      return next;
    });
  }, [setVisibleIds]);

  const settings = data?.settings;
  const capacityOf = useMemo(() => capacityFor(settings ?? {}), [settings]);
  const docAccess = useMemo(
    () => (data ? areaDocAccess(data, () => store.getState().data, (doc) => store.getState().persist(doc)) : null),
    [store, settings?.workspacesEnabled, data === null], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const capRef = useRef(capacityOf);
  capRef.current = capacityOf;

  const ops: AreaOps = useMemo(
    () =>
      createAreaOps(store, {
        toast: (text) => toast(text),
        reward: (kind) => {
          setBurst((n) => n + 1);
          playSuccess();
          void pickPraise().then((praise) => {
            if (kind === "all") bigToast(t("task.all_done", { v0: praise }).trim());
            else if (praise) bigToast(praise);
          });
        },
        capacityOf: () => capRef.current,
      }),
    [store],
  );

  usePublish(() => ({ manage: assistantManageOps(store, ops) }), [store, ops]);

  const graphOps = useMemo(() => createGraphOps(store, (text) => toast(text)), [store]);
  // Reminders and due alerts run while the area is mounted, whichever area is shown.
  const focusedRef = useRef(typeof document !== "undefined" && document.hasFocus());
  const reminders = useMemo(
    () =>
      createReminders({
        now: () => new Date(),
        doc: () => store.getState().data,
        capacityOf: () => capRef.current,
        focused: () => focusedRef.current,
        send: (id, title, body) => void sendNotification(id, title, body),
        bigMessage: (text, ms) => bigToast(text, ms),
        message: (text, ms) => timedToast(text, ms),
        playDue: playDueTone,
      }),
    [store],
  );
  useEffect(() => {
    const onFocus = () => void (focusedRef.current = true);
    const onBlur = () => void (focusedRef.current = false);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    reminders.start();
    // Tests run the start clock's look at once rather than wait for its first tick.
    const hook = isAutomation() ? (window.__qnTest as unknown as Record<string, unknown> | undefined) : undefined;
    if (hook) hook.reminders = { startTick: reminders.startTick };
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      reminders.dispose();
      if (hook?.reminders && (hook.reminders as { startTick: unknown }).startTick === reminders.startTick) delete hook.reminders;
    };
  }, [reminders]);

  const undoable = useCallback(
    (label: string) => {
      const current = store.getState().data;
      if (!current) return;
      logAction("manage", "cmd", "manage.change", { label });
      store.getState().pushUndo(label, current);
    },
    [store],
  );
  const upkeepHost = useMemo(
    () => ({ closeSettings: () => setSettingsWin(null), clearFilter: () => setPlace((p) => ({ ...p, filter: null })) }),
    [setSettingsWin, setPlace],
  );
  const upkeep = useDataUpkeep(store, undoable, upkeepHost);
  /** Drops tasks from the list only; their folders stay where they are. */
  const forgetUnits = useCallback(
    (ids: string[]) => {
      const current = store.getState().data;
      if (!current || ids.length === 0) return;
      undoable(t("set.tf.forget"));
      store.getState().persist(ids.reduce(dropUnit, current));
    },
    [store, undoable],
  );

  const pomodoro = useMemo(
    () =>
      createPomodoro({
        now: () => Date.now(),
        doc: () => store.getState().data,
        quickSave: (fn) => void store.getState().quickSave(fn),
        setTrayLabel: (text) => shellApi.setTrayPomodoroLabel(text),
        bigMessage: (text, ms) => bigToast(text, ms),
        message: (text) => toast(text),
        playEnd: playPomodoroEnd,
        reward: () => setBurst((n) => n + 1),
        praise: () => pickPraise(),
        notifyQuiet: (key, id, title, body) => reminders.notifyQuiet(key, id, title, body),
        onChange: (p) => {
          setPomo(p);
          setNow(Date.now());
        },
      }),
    [store, reminders],
  );
  useEffect(() => () => pomodoro.dispose(), [pomodoro]);
  useAchievementClock(store, data);
  useEffect(() => {
    if (data && pomodoro.check(data)) setPomoMenu(false);
  }, [data, pomodoro]);

  useEffect(() => {
    onHandle?.({ createTask: (fields) => ops.createTask(fields), openQuickAdd });
    return () => onHandle?.(null);
  }, [ops, onHandle, openQuickAdd]);

  if (settings) {
    applyStatuses(settings.statuses);
    setSoundsEnabled(settings.sounds !== false);
    applyAudioSettings(settings.audioIn, settings.audioOut, settings.micGain);
  }

  const tasks = useMemo(() => (data ? filteredTasks(data.tasks, data.projects, place.filter) : []), [data?.tasks, data?.projects, place.filter]);
  const hours = useMemo(() => {
    const now = new Date();
    return hoursByDay(tasks, hoursRange(weekStartOf(now), cursor), capacityOf);
  }, [tasks, capacityOf, cursor]);

  const openMenuAt = useCallback((x: number, y: number, items: MenuItem[]) => setMenu({ x, y, items }), []);
  const openContextMenu = useCallback(
    (e: MouseEvent, items: MenuItem[]) => {
      e.preventDefault();
      e.stopPropagation();
      openMenuAt(e.clientX, e.clientY, items);
    },
    [openMenuAt],
  );

  const askDelete = useCallback(
    async (id: string) => {
      const task = data && findTask(store.getState().data ?? data, id);
      if (!task) return;
      confirming.current = true;
      const title = String(task.title ?? "");
      const ok = await confirmDialog({
        title: t(task.repeat ? "task.delete_repeating_q" : "task.delete_q", { v0: title }),
        message: t("common.irreversible_long"),
        confirmLabel: t("common.delete"),
        cancelLabel: t("common.cancel"),
      });
      confirming.current = false;
      if (ok) ops.deleteTask(id);
    },
    [data, ops, store],
  );

  const openObject = useCallback((next: OpenObject) => {
    setWin(next);
    setBackStack([]);
    setMenu(null);
  }, []);
  const openTask = useCallback(
    (id: string) => {
      origin.current = null;
      openObject({ kind: "task", id });
    },
    [openObject],
  );
  // A click on one of the area's notifications brings the window forward with its task.
  useEffect(() => {
    const reg = onNotificationAction(({ id }) => {
      void showMainWindow();
      const taskId = reminders.taskOf(id);
      if (taskId && store.getState().data?.tasks.some((x) => x.id === taskId)) openTask(taskId);
    });
    return () => reg.unregister();
  }, [reminders, openTask, store]);
  const closeWindow = useCallback(() => {
    const from = origin.current;
    origin.current = null;
    setWin(null);
    setBackStack([]);
    const current = store.getState().data;
    if (from && current && current.workspaces.active === "manage") {
      setArea(from.area);
      store.getState().persist({ ...current, workspaces: { ...current.workspaces, active: from.area as typeof current.workspaces.active } });
    }
  }, [store]);

  // A card asked for from another area: that area is where closing returns.
  useEffect(() => {
    const onOpen = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail as Rec | null;
      if (!detail || (detail.kind !== "task" && detail.kind !== "note") || typeof detail.objectId !== "string") return;
      const active = store.getState().data?.workspaces.active;
      openObject({ kind: detail.kind, id: detail.objectId });
      origin.current = active && active !== "manage" ? { area: active, sawManage: false } : null;
    };
    window.addEventListener("qn-open-object", onOpen);
    return () => window.removeEventListener("qn-open-object", onOpen);
  }, [openObject, store]);
  const activeArea = data?.workspaces.active;
  useEffect(() => {
    const from = origin.current;
    if (!from) return;
    if (activeArea === "manage") from.sawManage = true;
    else if (from.sawManage) origin.current = null;
  }, [activeArea]);

  const askDeleteNote = useCallback(
    async (id: string) => {
      const note = store.getState().data?.notes.find((n) => n.id === id);
      if (!note) return;
      confirming.current = true;
      const ok = await confirmDialog({
        title: t("note.delete_q", { v0: String(note.title ?? "") || t("common.untitled") }),
        message: t("common.irreversible_long"),
        confirmLabel: t("common.delete"),
        cancelLabel: t("common.cancel"),
      });
      confirming.current = false;
      if (!ok) return;
      setWin(null);
      setBackStack([]);
      ops.deleteNote(id);
    },
    [ops, store],
  );

  const timeLogAt = useCallback(
    (id: string) => {
      const row = document.querySelector(`[data-task-id="${CSS.escape(id)}"]`);
      const box = row?.getBoundingClientRect();
      const x = box ? box.right - 10 : window.innerWidth / 2;
      const y = box ? box.top + 10 : window.innerHeight / 2;
      openMenuAt(x, y, [{ kind: "timelog", save: (hours, comment) => ops.logTime(id, hours, comment) }]);
    },
    [ops, openMenuAt],
  );

  const command = useCallback(
    (result: CommandResult) =>
      runCommand(result, {
        view: (id) => {
          if (!viewExists(id)) return;
          setStatsOpen(false);
          setPlace((p) => ({ ...p, view: id }));
        },
        project: (id) => setPlace((p) => pickProject(p, id, viewExists)),
        openTask,
        settings: openSettings,
        streaks: () => setStreakOpen(true),
        stats: () => setStatsOpen(true),
        money: () => setMoneyOpen(true),
        aiTool: setAiTool,
        pomodoro: (id) => {
          const defaults = pomoDefaultsOf(store.getState().data?.settings);
          if (store.getState().data?.tasks.some((x) => x.id === id)) pomodoro.start(id, defaults.work, defaults.brk);
        },
      }),
    [openTask, openSettings, setPlace, pomodoro, store],
  );

  // The frame's palette and quick add, and messages from anywhere.
  useEffect(() => {
    const onRun = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail as Rec | null;
      if (!detail || typeof detail !== "object") return;
      if (detail.kind === "quick") openQuickAdd(typeof detail.text === "string" ? detail.text : "");
      else command(detail as unknown as CommandResult);
    };
    window.addEventListener("qn-run-command", onRun);
    return () => window.removeEventListener("qn-run-command", onRun);
  }, [command, openQuickAdd]);

  // Calendar changes come in on focus and every five minutes; failures wait for the next try.
  useEffect(() => {
    const pull = () => void store.getState().syncFromGoogle().catch(() => null);
    const id = window.setInterval(pull, CALENDAR_PULL_MS);
    window.addEventListener("focus", pull);
    return () => {
      window.clearInterval(id);
      window.removeEventListener("focus", pull);
    };
  }, [store]);

  const views = data ? visibleViewIds(data) : [];
  const settingsOpen = settingsWin !== null;
  const keyState = useRef({ hidden, frameBusy, menu, views, selectedId, dialog, palette, win, quick, settingsOpen, moneyOpen });
  keyState.current = { hidden, frameBusy, menu, views, selectedId, dialog, palette, win, quick, settingsOpen, moneyOpen };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = keyState.current;
      if (s.hidden || s.frameBusy || s.quick !== null || isEditableTarget(e.target)) return;
      const action = manageKey(e, {
        open: s.menu !== null || s.dialog !== null || s.palette || s.win !== null || s.settingsOpen || s.moneyOpen || confirming.current,
        visibleViews: s.views,
        visibleIds: visibleIds.current,
        selectedId: s.selectedId,
        viewExists,
      });
      if (!action) return;
      e.preventDefault();
      switch (action.kind) {
        case "view":
          setStatsOpen(false);
          setPlace((p) => pickView(p, action.id));
          break;
        case "select":
          setSelectedId(action.id);
          break;
        case "undo":
          ops.undo();
          break;
        case "duplicate":
          ops.duplicateTask(action.id);
          break;
        case "done":
          ops.toggleDone(action.id);
          break;
        case "open":
          openTask(action.id);
          break;
        case "timeLog":
          timeLogAt(action.id);
          break;
        case "delete":
          void askDelete(action.id);
          break;
        case "viewPalette":
          setPalette(true);
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [askDelete, openTask, ops, setPlace, timeLogAt]);

  const pomoDefaults = pomoDefaultsOf(settings);
  const floating = createPortal(
    <div className="qm-float" data-manage-float data-pomo-phase={pomo?.phase ?? ""}>
      {win && data && (
        <ObjectWindows
          data={data}
          open={win}
          canGoBack={backStack.length > 0}
          ops={ops}
          pomo={pomo}
          now={now}
          pomoDefaults={pomoDefaults}
          onStartPomo={(id, work, brk) => {
            pomodoro.start(id, work, brk);
            ops.setPomoDefaults(work, brk);
          }}
          onStopPomo={() => pomodoro.stop()}
          onClose={closeWindow}
          onBack={() => {
            const prev = backStack.at(-1);
            if (!prev) return;
            setBackStack(backStack.slice(0, -1));
            setWin(prev);
          }}
          onOpenInput={(kind, id) => {
            setBackStack(pushBack(backStack, win));
            setWin({ kind, id });
          }}
          askDeleteTask={(id) => void askDelete(id)}
          askDeleteNote={(id) => void askDeleteNote(id)}
          onCopyTab={(_owner, tab) => {
            const current = store.getState().data;
            if (!current) return;
            setClip(tabAsExport(current, tab) as unknown as Rec);
            toast(t("page.copied"));
          }}
          clip={clip}
          onPasteTab={(owner) => {
            const current = store.getState().data;
            if (!current || !clip) return;
            const made = tabFromExport(current, clip, owner.kind, owner.id);
            const key = owner.kind === "task" ? "tasks" : "notes";
            const record = made.data[key].find((r) => r.id === owner.id);
            if (!record) return;
            const tabs = [...(Array.isArray(record.tabs) ? record.tabs : []), made.tab];
            store.getState().persist({ ...made.data, [key]: made.data[key].map((r) => (r === record ? { ...r, tabs } : r)) });
          }}
          openMenu={openContextMenu}
        />
      )}
      {quick !== null && data && (
        <QuickAdd
          initialText={quick}
          projects={data.projects.map((p) => ({ id: String(p.id), name: String(p.name ?? ""), color: String(p.color ?? "") }))}
          doc={data}
          history={Array.isArray(getUiPrefs().quickAddHistory) ? (getUiPrefs().quickAddHistory as string[]) : []}
          onClose={() => setQuick(null)}
          onCreate={(parsed, open) => {
            const id = ops.createTask(newTaskFromPhrase(parsed));
            setQuick(null);
            if (id && open) openTask(id);
            else if (id) toast(t("task.added"));
          }}
          onRun={(item) => {
            setQuick(null);
            window.dispatchEvent(new CustomEvent("qn-run-command", { detail: item }));
          }}
        />
      )}
      {settingsWin && data && (
        <SettingsWindow
          settings={data.settings as unknown as Rec}
          projects={data.projects}
          initialCat={settingsWin.cat}
          menuState={{ supportUnread, feedbackNew }}
          initialFind={settingsWin.find}
          trash={data.trash}
          helpArea={shownArea(data)}
          host={{
            doc: data,
            store,
            upkeep,
            storageRoot,
            app,
            onNewProject: (parentId) => setDialog({ kind: "new", parentId }),
            onOpenProject: (id) => setDialog({ kind: "edit", id }),
            onDeleteProject: (id) => ops.deleteProject(id, false),
            onOpenTask: (id) => {
              setSettingsWin(null);
              openTask(id);
            },
            onForgetProject: (id) => forgetUnits([id]),
            onResetHub: () => forgetUnits(store.getState().data?.units.map((u) => String(u.id)) ?? []),
            onPurgeTrash: upkeep.purgeTrash,
            onImportData: (doc) => store.getState().persist(doc),
            onRestoreTrash: async (id) => upkeep.restoreTrash(id),
          }}
          gcalHost={{
            gcalPending,
            onGcalSyncNow: async () => {
              // The store keeps a failure in the status; the page words it as one.
              const before = store.getState().data?.settings.gcalStatus;
              const counts = await store.getState().syncFromGoogle();
              const after = store.getState().data?.settings.gcalStatus as { ok?: boolean; why?: string } | undefined;
              if (!counts && after && after !== before && after.ok === false) throw new Error(after.why ?? "");
              return counts;
            },
            onGcalImportPending: (id) => void store.getState().importPendingEvent(id),
          }}
          onChange={(next) => {
            const doc = store.getState().data;
            if (doc) void store.getState().persist({ ...doc, settings: next as unknown as typeof doc.settings });
          }}
          onData={(fn) => {
            const doc = store.getState().data;
            if (doc) void store.getState().persist(fn(doc));
          }}
          onItem={(id) => {
            rememberedSettings = { cat: id };
          }}
          onClose={() => setSettingsWin(null)}
        />
      )}
      {streakOpen && data && (
        <StreakPopover
          data={data}
          streak={currentStreak(data.tasks)}
          unlocked={new Set(Object.keys(isRec(data.settings.achievements) ? data.settings.achievements : {}))}
          anchor={streakAnchor(streakBtn.current)}
          onClose={() => setStreakOpen(false)}
          onSpend={(day) => {
            const doc = store.getState().data;
            if (!doc) return;
            const spins = typeof doc.settings.spinCount === "number" ? doc.settings.spinCount : 0;
            void store.getState().persist({ ...doc, settings: { ...doc.settings, lastSpin: day, spinCount: spins + 1 } });
          }}
          onReward={(text) => {
            playSuccess();
            setBurst((n) => n + 1);
            bigToast(text);
          }}
        />
      )}
      {moneyOpen && data && (
        <MoneyPage
          data={data}
          defaultProject={place.filter}
          onClose={() => setMoneyOpen(false)}
          onProject={(id, patch) => ops.updateProject(id, patch)}
          onTask={(id, patch) => ops.updateTask(id, patch)}
          onOpenTask={(id) => {
            setMoneyOpen(false);
            openTask(id);
          }}
        />
      )}
      {aiTool && data && (
        <AiTools
          tool={aiTool}
          data={data}
          store={store}
          project={place.filter}
          capacityOf={capacityOf}
          onClose={() => setAiTool(null)}
          onReward={() => setBurst((n) => n + 1)}
        />
      )}
      {worksOpen && data && (
        <WorksTreeWindow data={data} onData={(doc) => store.getState().persist(doc)} onClose={() => setWorksOpen(false)} />
      )}
      {data && !store.getState().readOnly && asksForBackupFolder(data) && (
        <BackupQuestion onLater={upkeep.backupLater} onPick={() => void upkeep.pickBackupFolder()} />
      )}
      {/* Above the floating layer's own stacking, so the assistant panel does not cover it. */}
      {createPortal(<AreaToast />, document.body)}
      {menu && <AreaMenu menu={menu} onClose={() => setMenu(null)} />}
      {burst > 0 && <span hidden data-reward-burst={burst} />}
    </div>,
    document.body,
  );

  if (!data) {
    return (
      <>
        <p className="qm-loading" data-manage-loading>
          {t("app.loading")}
        </p>
        {floating}
      </>
    );
  }

  const streak = currentStreak(data.tasks);
  const projectTabs: PlainTab[] = place.tabs
    .filter((id) => data.projects.some((p) => p.id === id))
    .map((id) => ({ id, kind: "project", label: projectFullName(data.projects, id), closable: true, renamable: false }));
  const openProjectMenu = (e: { clientX: number; clientY: number }) => {
    const free = data.projects.filter((p) => p.archived !== true && !place.tabs.includes(String(p.id)));
    openMenuAt(e.clientX, e.clientY, [
      { kind: "head", label: t("proj.tabs.open") },
      ...free.map((p) => ({
        label: projectFullName(data.projects, String(p.id)).replace(" · ", " › "),
        act: () => setPlace((x) => pickProject(x, String(p.id), viewExists)),
      })),
    ]);
  };

  const pomoBadge = (
    <PomodoroBadge
      pomo={pomo}
      task={pomo ? (data.tasks.find((x) => x.id === pomo.taskId) ?? null) : null}
      now={now}
      open={pomoMenu}
      setOpen={setPomoMenu}
      onOpenTask={() => pomo && openTask(pomo.taskId)}
      onStop={() => pomodoro.stop()}
      onReset={() => pomodoro.reset()}
    />
  );
  const head =
    headSlot && !hidden
      ? createPortal(
          <div className="qm-head" data-manage-head>
            <TabStrip
              doc={data}
              area="manage"
              tabs={[]}
              items={projectTabs}
              activeId={place.filter}
              onSelect={(id) => setPlace((p) => pickProject(p, id, viewExists))}
              onClose={(id) => setPlace((p) => closeProjectTab(p, id))}
              onReorder={(ids) => setPlace((p) => ({ ...p, tabs: ids }))}
              onRename={() => undefined}
              onNew={() => {
                const plus = headSlot.querySelector("[data-tab-new]")?.getBoundingClientRect();
                openProjectMenu({ clientX: plus?.left ?? 200, clientY: (plus?.bottom ?? 40) + 4 });
              }}
            />
            {pomoBadge}
            <button
              ref={streakBtn}
              type="button"
              className="qm-streak-btn"
              title={t("streak.open")}
              onClick={() => setStreakOpen((o) => !o)}
              data-streak-button
            >
              🔥 {streak}
            </button>
            <SaveState store={store} dot={shellLevel >= SHELL_LEVELS} />
            {onOpenAssistant && (
              <button type="button" className="qm-streak-btn" data-manage-assistant data-on={aiOpen ? "" : undefined} title={t("panel.open_tip")} onClick={onOpenAssistant}>
                ✦ {t("panel.open")}
              </button>
            )}
            {narrow && desktopForced && (
              <button type="button" className="qm-streak-btn" onClick={() => setDesktopForced(false)} data-compact-back>
                {t("app.mobile")}
              </button>
            )}
          </div>,
          headSlot,
        )
      : null;

  const projectMenu = (e: MouseEvent, project: Rec) => {
    const pid = String(project.id);
    openContextMenu(e, [
      { kind: "head", label: String(project.name ?? "") },
      { label: t("pmenu.settings"), act: () => setDialog({ kind: "edit", id: pid }) },
      ...(project.parentId ? [] : [{ label: t("proj.add_child"), act: () => setDialog({ kind: "new", parentId: pid }) }]),
      {
        label: t(project.archived === true ? "archive.restore" : "pmenu.archive"),
        act: () =>
          void upkeep.toggleProjectArchive(project, place.filter).then((filter) => {
            if (filter !== place.filter) setPlace((p) => ({ ...p, filter }));
          }),
      },
      { kind: "sep" },
      { label: t("pmenu.delete"), danger: true, act: () => setDialog({ kind: "delete", id: pid }) },
    ]);
  };
  const openClicks = typeof data.settings.taskOpenClicks === "number" ? data.settings.taskOpenClicks : 2;
  const openWeek = (day: string) => {
    setCursor(parseDayKey(day));
    if (viewExists("week")) setPlace((p) => pickView(p, "week"));
  };
  const taskCtxOn = (e: MouseEvent, task: Rec, day: string | null) => {
    setSelectedId(String(task.id));
    openContextMenu(e, taskMenuItems(task, day, null, ops, { open: openTask, askDelete: (id) => void askDelete(id) }));
  };
  const taskCtx = (e: MouseEvent, task: Rec) => taskCtxOn(e, task, typeof task.date === "string" && task.date ? task.date : null);
  const shownViews = views.filter((v) => (GLOBAL_VIEWS as readonly string[]).includes(v) && viewExists(v));
  const allViews = [...GLOBAL_VIEWS, "graph", "list", "timeline", "board", "table", "notes"]
    .filter((v) => viewExists(v === "list" ? "graph" : v))
    .map((v) => ({ id: v, on: v === "graph" || v === "list" || views.includes(v) }));

  if (narrow && !desktopForced)
    return (
      <div className="qm-area qm-area--compact" data-manage-area data-manage-view="compact" data-manage-filter={place.filter ?? ""}>
        <CompactManage
          data={data}
          streak={streak}
          pomoBadge={pomo ? pomoBadge : null}
          filterProject={place.filter}
          setFilterProject={(id) => setPlace((p) => ({ ...p, filter: id }))}
          capacityOf={capacityOf}
          hoursByDay={hours}
          onToggle={(id, day) => ops.toggleDone(id, day)}
          onOpen={openTask}
          onAdd={(fields) => {
            if (ops.createTask(fields)) toast(t("task.added"));
          }}
          onDesktop={() => setDesktopForced(true)}
          onSettings={() => openSettings(supportUnread ? "support" : null)}
          settingsMark={supportUnread ? <SupportDot /> : null}
        />
        {floating}
      </div>
    );

  return (
    <div className="qm-area" data-manage-area data-manage-view={place.view} data-manage-filter={place.filter ?? ""}>
      {head}
      <ManageSidebar
        views={shownViews}
        allViews={allViews}
        view={statsOpen ? "" : place.view}
        onView={(v) => {
          setStatsOpen(false);
          setPlace((p) => pickView(p, v));
        }}
        onStats={() => setStatsOpen(true)}
        statsOn={statsOpen}
        viewLabel={viewLabel}
        counts={sideCounts(tasks, capacityOf)}
        onViewsSettings={() => undefined}
        projects={data.projects}
        tasks={data.tasks}
        filterProject={place.filter}
        onFilter={(pid) => setPlace((p) => (pid ? pickProject(p, pid, viewExists) : { ...p, filter: null }))}
        onProjectCtx={projectMenu}
        onAddDir={() => setDialog({ kind: "new", parentId: null })}
        onAddProject={(dirId) => setDialog({ kind: "new", parentId: dirId })}
        onPeople={() => openSettings("people")}
        onWorks={() => setWorksOpen(true)}
        onArchive={() => openSettings("data")}
      />
      {rangePick && (
        <TaskPicker
          rect={{ left: rangePick.rect.left, top: rangePick.rect.top, bottom: rangePick.rect.bottom, width: rangePick.rect.width }}
          tasks={data.tasks.filter((x) => x.done !== true)}
          projects={data.projects}
          head={
            <button
              type="button"
              className="qm-btn qm-btn--accent"
              data-range-new
              onClick={() => {
                setRangePick(null);
                const id = ops.createTimed(rangePick.day, rangePick.a, rangePick.b, place.filter);
                if (id) openTask(id);
              }}
            >
              {t("slot.new_task")}
            </button>
          }
          onPick={(id) => {
            setRangePick(null);
            ops.addSlotTo(id, rangePick.day, rangePick.a, rangePick.b);
          }}
          onClose={() => setRangePick(null)}
        />
      )}
      {dialog &&
        createPortal(
          <ProjectDialogs
            dialog={dialog}
            data={data}
            ops={ops}
            onClose={() => setDialog(null)}
            onDeleted={(id) => setPlace((p) => (p.filter && projectChainIds(data, id).includes(p.filter) ? { ...p, filter: null } : p))}
            onOpenHere={
              settingsWin
                ? (id) => {
                    setDialog(null);
                    setSettingsWin(null);
                    setPlace((p) => ({ ...p, filter: id }));
                  }
                : undefined
            }
          />,
          document.body,
        )}
      <main className="qm-main">
        {palette && (
          <ViewPalette
            views={allViews.map((v) => ({ ...v, label: viewLabel(v.id) }))}
            projectName={place.filter ? projectFullName(data.projects, place.filter) : null}
            onClose={() => setPalette(false)}
            onPick={(v, switchOn) => {
              setPalette(false);
              if (switchOn) ops.showView(v);
              // The map's two forms share the view "graph"; the setting says which one shows.
              const current = store.getState().data;
              if (current && (v === "graph" || v === "list") && (current.settings.graphList === true) !== (v === "list"))
                store.getState().persist({ ...current, settings: { ...current.settings, graphList: v === "list" } });
              setStatsOpen(false);
              setPlace((p) => pickView(p, v));
            }}
          />
        )}
        {statsOpen && <StatsPage data={data} capacityOf={capacityOf} onClose={() => setStatsOpen(false)} />}
        {!statsOpen && place.filter && HEADER_VIEWS.includes(place.view) && (
          <ProjectHeaderMount
            data={data}
            projectId={place.filter}
            view={place.view}
            onSeg={(v) => {
              const current = store.getState().data;
              if (current && (v === "graph" || v === "list") && (current.settings.graphList === true) !== (v === "list"))
                store.getState().persist({ ...current, settings: { ...current.settings, graphList: v === "list" } });
              setPlace((p) => pickView(p, v === "list" ? "graph" : v));
            }}
            onToggleView={(v) => {
              const cur = store.getState().data;
              if (!cur) return;
              const views = cur.settings.views.map((x) => (x.id === v ? { ...x, visible: x.visible !== true } : x));
              store.getState().persist({ ...cur, settings: { ...cur.settings, views } });
            }}
            onViewsSettings={() => openSettings("areas")}
            onMenu={(e) => {
              const project = data.projects.find((x) => x.id === place.filter);
              if (project) projectMenu(e, project);
            }}
            onClear={(id) => setPlace((p) => pickProject(p, id, viewExists))}
            onAddTask={() => {
              const id = ops.createTask({ projectId: place.filter });
              if (id) openTask(id);
            }}
            onMoney={() => setMoneyOpen(true)}
            onReport={() => setAiTool("report")}
            onIntake={() => setAiTool("intake")}
          />
        )}
        {!statsOpen && (
        <>
        {place.view === "today" && (
          <TodayView
            data={data}
            tasks={tasks}
            projects={data.projects}
            capacityOf={capacityOf}
            hoursByDay={hours}
            docAccess={docAccess!}
            pomo={pomo}
            streak={streak}
            selectedId={selectedId}
            openClicks={openClicks}
            onOpen={openTask}
            onStartPomo={(id) => pomodoro.start(id, pomoDefaults.work, pomoDefaults.brk)}
            onStopPomo={() => pomodoro.stop()}
            onSelectTask={setSelectedId}
            onToggle={(id, day) => ops.toggleDone(id, day ?? null)}
            onCtx={(e, task, day) => {
              setSelectedId(String(task.id));
              openContextMenu(e, taskMenuItems(task, day, null, ops, { open: openTask, askDelete: (id) => void askDelete(id) }));
            }}
            onAdd={() => openQuickAdd(QUICK_TASK_TEXT)}
            onQuickTask={() => openQuickAdd(QUICK_TASK_TEXT)}
            onVisibleIds={setVisibleIds}
            onAttachFiles={(id, files) => void ops.attachFiles(id, files)}
          />
        )}
        {place.view === "week" && (
          <WeekView
            weekStart={dayKey(weekStartOf(cursor))}
            setWeekStart={(day) => setCursor(parseDayKey(day))}
            tasks={tasks}
            projects={data.projects}
            capacityOf={capacityOf}
            hoursByDay={hours}
            openClicks={openClicks}
            selTaskId={selectedId}
            onOpen={openTask}
            onSelectTask={setSelectedId}
            onAdd={(day) => {
              const id = ops.createTask({ date: day, projectId: place.filter });
              if (id) openTask(id);
            }}
            onMove={(id, day, from) => ops.moveSlot(id, day, from)}
            onSchedule={(id, day) => ops.scheduleTask(id, day)}
            onCtx={(e, task, day) => taskCtxOn(e, task, day)}
            onCapCtx={(e, day) =>
              openContextMenu(e, capacityMenuItems(data.settings, day, (h) => ops.setDayHours(day, h)))
            }
            onView={(v) => setPlace((p) => pickView(p, v))}
            onAutoPlan={() => setAiTool("planner")}
            onQuickTask={() => openQuickAdd(QUICK_TASK_TEXT)}
            onCreateTimed={(day, a, b, rect) => setRangePick({ day, a, b, rect })}
            onUpdateTimed={(id, patch) => ops.editSlots(id, patch, t("slot.undo_move"))}
            onSlotEdit={(id, patch, label) => ops.editSlots(id, patch, label)}
            onAttachFiles={(id, files) => void ops.attachFiles(id, files)}
          />
        )}
        {place.view === "month" && (
          <MonthView
            cursor={cursor}
            setCursor={setCursor}
            hoursByDay={hours}
            capacityOf={capacityOf}
            tasks={tasks}
            projects={data.projects}
            onOpenWeek={openWeek}
            onDayCtx={(e, day) =>
              openContextMenu(e, monthDayMenuItems(data.settings, day, () => openWeek(day), (h) => ops.setDayHours(day, h)))
            }
          />
        )}
        {place.view === "inbox" && (
          <SomedayView
            data={data}
            tasks={tasks}
            projects={data.projects}
            docAccess={docAccess!}
            selectedId={selectedId}
            openClicks={openClicks}
            onOpen={openTask}
            onSelectTask={setSelectedId}
            onToggle={(id) => ops.toggleDone(id)}
            onCtx={taskCtx}
            onAdd={() => {
              const id = ops.createTask({ projectId: place.filter, noPlan: true });
              if (id) openTask(id);
            }}
            onQuickAdd={(title) => {
              const fields = capturedTask(title, place.filter);
              if (fields) ops.createTask(fields);
            }}
            onTogglePlan={(id) => {
              const task = findTask(data, id);
              if (task) ops.editTask(id, { noPlan: task.noPlan !== true }, t("planner.undo_switch"));
            }}
            onVisibleIds={setVisibleIds}
            onAttachFiles={(id, files) => void ops.attachFiles(id, files)}
          />
        )}
        {place.view === "timeline" && (
          <TimelineView
            cursor={cursor}
            setCursor={setCursor}
            tasks={tasks}
            projects={data.projects}
            capacityOf={capacityOf}
            openClicks={openClicks}
            onOpen={openTask}
            onSelectTask={setSelectedId}
            onCtx={taskCtx}
            onUpdate={(id, patch) => ops.editSlots(id, patch, t("slot.undo_move"))}
            onCreate={(a, b) => {
              const id = ops.createTask({ date: a, endDate: b !== a ? b : null, deadline: b !== a ? b : null, projectId: place.filter });
              if (id) openTask(id);
            }}
            onPickProject={(pid) => setPlace((p) => pickProject(p, pid, viewExists))}
          />
        )}
        {place.view === "board" && (
          <KanbanBoard
            data={data}
            tasks={tasks}
            projects={data.projects}
            filterProject={place.filter}
            capacityOf={capacityOf}
            selectedId={selectedId}
            openClicks={openClicks}
            onOpen={openTask}
            onSelectTask={setSelectedId}
            onCtx={taskCtxOn}
            onSetStatus={(id, status) => ops.setStatus(id, status)}
            onAdd={(status) => {
              const id = ops.createTask({ projectId: place.filter, ...(status === "done" ? {} : { status }) });
              if (id) openTask(id);
            }}
            onToggle={(id) => ops.toggleDone(id)}
            onOpenRel={(id, kind, relId) => {
              if (kind === "page") {
                window.dispatchEvent(new CustomEvent("qn-open-page", { detail: { pageId: relId } }));
                return;
              }
              const current = store.getState().data;
              const next = current && openAreaDocument(current, "task", id, kind, relId);
              if (next) store.getState().persist(next);
            }}
            onVisibleIds={setVisibleIds}
            onAttachFiles={(id, files) => void ops.attachFiles(id, files)}
          />
        )}
        {place.view === "graph" && data.settings.graphList !== true && (
          <GraphBoard
            data={data}
            filterProject={place.filter}
            inHeader={false}
            capacityOf={capacityOf}
            docAccess={docAccess}
            graph={graphOps}
            onToggleDone={(id) => ops.toggleDone(id)}
            onUpdateTask={(id, patch) => ops.updateTask(id, patch)}
            onUpdateNote={(id, patch) => ops.updateNote(id, patch)}
            onCreateTask={(fields) => ops.createTask(fields)}
            onLogTime={(id, hours, comment) => ops.logTime(id, hours, comment)}
            onOpenTask={openTask}
            onOpenNote={(id) => openObject({ kind: "note", id })}
            onSetFilter={(pid) => setPlace((p) => pickProject(p, pid, viewExists))}
            onMode={() => store.getState().persist({ ...data, settings: { ...data.settings, graphList: true } })}
            onAttachFiles={(id, files) => void ops.attachFiles(id, files)}
            openMenu={openMenuAt}
          />
        )}
        {place.view === "graph" && data.settings.graphList === true && (
          <ProjectListView
            data={data}
            filterProject={place.filter}
            inHeader={false}
            onSetFilter={(pid) => setPlace((p) => pickProject(p, pid, viewExists))}
            onMode={() => store.getState().persist({ ...data, settings: { ...data.settings, graphList: false } })}
            onOpenTask={openTask}
            onOpenNote={(id) => openObject({ kind: "note", id })}
            onCtx={taskCtxOn}
            onUpdateTask={(id, patch) => ops.updateTask(id, patch)}
            onUpdateNote={(id, patch) => ops.updateNote(id, patch)}
            onCreateTask={(fields) => ops.createTask(fields)}
            onCreateNote={(type, fields) => graphOps.createNote(type, { title: String(fields.title ?? ""), projectId: place.filter, gx: 60, gy: 60, deps: [] })}
          />
        )}
        {place.view === "notes" && (
          <SectionsView projects={data.projects} filterProject={place.filter} tasks={data.tasks} onOpenTask={openTask} onTaskCtx={taskCtx} onUpdateTask={(id, patch) => ops.updateTask(id, patch)} />
        )}
        {place.view === "table" && (
          <TableView
            tasks={tasks}
            projects={data.projects}
            people={data.people}
            filterProject={place.filter}
            showAdd
            onOpen={openTask}
            onCtx={taskCtx}
            onChange={(id, patch) => ops.editTask(id, patch, t("table.undo_edit"))}
            onSetStatus={(id, status) => ops.setStatus(id, status)}
            onAdd={() => {
              const id = ops.createTask({ projectId: place.filter });
              if (id) openTask(id);
            }}
          />
        )}
        </>
        )}
      </main>
      {floating}
    </div>
  );
}

const streakAnchor = (el: HTMLElement | null): { right: number; bottom: number } => {
  const box = el?.getBoundingClientRect();
  return box ? { right: box.right, bottom: box.bottom } : { right: window.innerWidth - 16, bottom: 48 };
};

const projectChainIds = (doc: KestrixDocument, id: string): string[] => [id, ...subProjects(doc.projects, id).map((p) => String(p.id))];

function ProjectDialogs({ dialog, data, ops, onClose, onDeleted, onOpenHere }: {
  dialog: ProjectDialogState;
  data: KestrixDocument;
  ops: AreaOps;
  onClose(): void;
  onDeleted(id: string): void;
  /** From the settings window: shows the project in the area and closes the window. */
  onOpenHere?: ((id: string) => void) | undefined;
}) {
  const colours = (except: string | null) => data.projects.filter((p) => p.id !== except && typeof p.color === "string").map((p) => String(p.color));
  if (dialog.kind === "new") {
    const parent = dialog.parentId ? data.projects.find((p) => p.id === dialog.parentId) : undefined;
    return (
      <ProjectDialog
        initial={null}
        parentName={parent ? String(parent.name ?? "") : null}
        usedColors={colours(null)}
        inside={null}
        onClose={onClose}
        onCreate={(name, color, deadline) => {
          ops.createProject({ name, color, deadline: deadline || null, parentId: dialog.parentId });
          onClose();
        }}
      />
    );
  }
  const project = data.projects.find((p) => p.id === dialog.id);
  if (!project) return null;
  if (dialog.kind === "delete") {
    const counts = projectChainCounts(data, dialog.id);
    return (
      <DeleteProjectDialog
        project={project}
        count={counts.tasks}
        notesCount={counts.notes}
        subCount={counts.children}
        onClose={onClose}
        onConfirm={(all) => {
          ops.deleteProject(dialog.id, all);
          onDeleted(dialog.id);
          onClose();
        }}
      />
    );
  }
  const inside = project.parentId
    ? null
    : subProjects(data.projects, dialog.id)
        .filter((p) => p.archived !== true)
        .map((p) => ({
          id: String(p.id),
          name: String(p.name ?? ""),
          dot: typeof p.color === "string" ? p.color : "var(--qn-dim)",
          open: data.tasks.filter((x) => x.projectId === p.id && x.done !== true).length,
        }));
  return (
    <ProjectDialog
      initial={project}
      parentName={null}
      usedColors={colours(dialog.id)}
      inside={inside}
      onOpen={onOpenHere ? () => onOpenHere(dialog.id) : undefined}
      onClose={onClose}
      onCreate={(name, color, deadline) => {
        ops.updateProject(dialog.id, { name, color, deadline: deadline || null });
        onClose();
      }}
    />
  );
}
