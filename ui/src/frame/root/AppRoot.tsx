// The top of the work interface: the area switcher and the shared tab strip,
// the manage area (always mounted, only hidden) and the active document area,
// each in its own crash boundary, plus the palette, cheat sheet and quick add.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Area, KestrixDocument, Rec, WorkspaceTab } from "../../core/model/types";
import { getUiPrefs, loadUiPrefs, migrateLocalUiPrefs, patchUiPrefs, recentCommands, setUiPrefsWriter } from "../../core/settings/ui";
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { takeRedo, takeStructuralUndo } from "../../core/store/structuralUndo";
import { pageDragInfo } from "../../notes";
import { t, translate } from "../../core/texts";
import { CheatSheet, OPEN_CHEATS_EVENT, opensQuickAdd, shouldToggleCheats } from "../cheatsheet";
import { QUICK_TASK_TEXT } from "../quickadd";
import { Palette, togglePalette, paletteIsOpen, type PaletteContext } from "../palette";
import { installProjectDrop, installReactions, openTaskFile, projectOpener, RootStatus, rootNote } from "../gates";
import { featureOn } from "../../core/model/defaults";
import { AREAS, areaLabel, enabledAreas, shownArea } from "./areas";
import { CrashBoundary } from "./CrashBoundary";
import { startAdapterNotice } from "./adapterNotice";
import { ManageArea, type ManageHandle } from "../../manage";
import { AssistantPanel, ASSISTANT_NEW_CHAT, usePublish } from "../../assistant";
import { openerApi } from "../../core/native/opener";
import { CanvasArea, EditArea, NotesArea, ReviewArea, ReviewHomeArea, ThreeArea, warmAreas, type AreaEmptyProps } from "../areas";
import { CommonTab, ensureReceivedSession, newSession, reviewClient, sessionsInScope } from "../../review";
import { AreaSuspense } from "./LazyArea";
import { AreaContent } from "./AreaContent";
import { assistantNotesOps, exposeHandoffsForTests, pickerRect, rootHandoffs } from "./handoffs";
import { provideBoardReviews } from "./boardReviews";
import { setCanvasHeadSlot } from "./areaHeadSlot";
import { TaskPicker } from "../pickers/TaskPicker";
import { pageCallbacks, setPageUpload } from "./usePageCallbacks";
import { createUnitGate } from "./unitGate";
import { WakeBar } from "../gates/WakeBar";
import { openerDeps } from "../gates/unitOpening";
import { undoAcrossHomes } from "../../core/units/sleepingOps";
import { HelpMenu, SettingsButton } from "../help";
import { AreaIcon, PaletteIcon } from "../icons";
import { appVersion } from "../../core/app";
import { applyScale } from "../../settings";
import { endsRestore, rootKey } from "./keys";
import { closeTab, openPageFromEvent, openTab, openUnitTab, pageIdOfStripId, pruneTabs, renameTab, reorderTabs, selectTab, shownTabs, tabLabel, withOverview } from "./tabs";
import { activeStripId, closePage, keepExisting, openPage, overviewPage, pageTabLabel, showInOverview } from "./openedPages";
import { clearRecent, recentForPalette } from "./recent";
import { TabStrip } from "./TabStrip";
import { watchShellHeader } from "./shellHeader";
import { toast } from "../notices";
import { ASSISTANT_TOGGLE, TITLEBAR_HEIGHT, toggleAssistantFold, toggleReferenceMode, unfoldAssistant, useTitleBarHidden, useWindowModes } from "../titlebar";
import { installReferenceDrag } from "../titlebar/refDrag";
import { logAction, setArea } from "../../core/actionlog";
import { noteWorkspace } from "../../core/native/telemetry";
import { markStartup, reportUsableFrame } from "../../core/startup";
import { HelpCentre, helpAreaGuide, helpOpen, SupportNotice, supportStartPolling, useSupportUnread } from "../../support";
import {
  activeUnit,
  importIntoUnit,
  unitPaletteFiles,
  uploadToPageOwner,
  NewProjectDialog,
  ProjectSettingsPanel,
  addUnitHome,
  OPEN_PROJECT_ITEM_EVENT,
  OPEN_COLLECT_EVENT,
  TransferHost,
} from "../../files";
import { AreaDocumentFlow, hasAreaDocument, openAreaDocument } from "../opening/openAreaDocument";
import { quickSave } from "../quickSave";
import { WorkMenu } from "../versions/WorkMenu";

// Files dropped on a notes page go to its owner's folder.
setPageUpload((pageId, files) => uploadToPageOwner(pageId, files));
import "./Root.css";

type Restore = (doc: KestrixDocument) => KestrixDocument;

const withActive = (doc: KestrixDocument, area: Area): KestrixDocument => ({
  ...doc,
  workspaces: { ...doc.workspaces, active: area },
});

/** Keeps the stored tabs sound: the overview tab present, tabs of gone objects dropped, the shown area written back. */
export function settleWorkspaces(doc: KestrixDocument): KestrixDocument {
  let next = pruneTabs(doc);
  const docs = withOverview(next.workspaces.docs);
  if (docs !== next.workspaces.docs) next = { ...next, workspaces: { ...next.workspaces, docs } };
  const area = shownArea(next);
  return next.workspaces.active === area ? next : withActive(next, area);
}

const AREA_VIEW: Readonly<Record<Exclude<Area, "manage">, (props: AreaEmptyProps) => React.ReactNode>> = {
  notes: NotesArea,
  canvas: CanvasArea,
  edit: EditArea,
  three: ThreeArea,
  review: ReviewArea,
};

// `find` is a label the window brings into view and rings once open.
const openSettings = (place: string | null, find?: string) =>
  window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: find ? { cat: place, find } : { cat: place } }));

export interface AppRootProps {
  store: AppStore;
  root: string;
  /** Renders the content of a document area; the built-in empty state otherwise. Tests use it. */
  renderArea?: (area: Area, tab: WorkspaceTab | null) => React.ReactNode;
}

export function AppRoot({ store, root, renderArea }: AppRootProps) {
  // The storage root is shown by the settings window of the manage area; the frame only marks it.
  const storageRoot = root;
  const doc = useSlice(store, (s) => s.data);
  const uiScale = doc?.settings.uiScale;
  useEffect(() => {
    if (doc) applyScale(uiScale);
  }, [doc === null, uiScale]); // eslint-disable-line react-hooks/exhaustive-deps
  const barHidden = useTitleBarHidden();
  const { refMode, assistantFold } = useWindowModes();
  const [aiOpen, setAiOpen] = useState(false);
  useEffect(() => {
    const toggle = () => setAiOpen((o) => !o);
    window.addEventListener(ASSISTANT_TOGGLE, toggle);
    return () => window.removeEventListener(ASSISTANT_TOGGLE, toggle);
  }, []);
  useEffect(() => {
    window.dispatchEvent(new CustomEvent("qn:assistant-shown", { detail: aiOpen || assistantFold }));
  }, [aiOpen, assistantFold]);
  const [restore, setRestore] = useState<Restore | null>(null);
  const [cheats, setCheats] = useState(false);
  // Support answers are asked for from the first mount on; the dot and the notice follow them.
  useEffect(() => supportStartPolling(), []);
  const supportUnread = useSupportUnread();
  // The manage area holds the quick add; the frame's keys wait while it is open.
  const [quickAdd, setQuickAdd] = useState(false);
  // The manage area places its project tabs and save state here and creates quick-add tasks.
  const [headSlot, setHeadSlot] = useState<HTMLElement | null>(null);
  const [header, setHeader] = useState<HTMLElement | null>(null);
  useEffect(() => (header && typeof ResizeObserver === "function" ? watchShellHeader(header) : undefined), [header]);
  const manage = useRef<ManageHandle | null>(null);
  const onManageHandle = useCallback((handle: ManageHandle | null) => {
    manage.current = handle;
  }, []);
  const openQuickAdd = useCallback((text: string) => manage.current?.openQuickAdd(text), []);
  const [newProject, setNewProject] = useState<{ bindTo: string | null } | null>(null);
  const [settingsOf, setSettingsOf] = useState<string | null>(null);
  const [version, setVersion] = useState("");
  const appText = version ? `${t("app.name")} ${version}` : t("app.name");
  // The review area shows the sessions that belong to no task instead of the active unit's.
  const [showFree, setShowFree] = useState(false);
  // The exchange panel in place of the review tabs' content, with the thread asked for.
  const [fbHome, setFbHome] = useState<{ open: { threadId: number; versionId: number | null; nonce: number } | null } | null>(null);
  // The one session of an exchange thread (or of the answer to a version), opened from the exchange panel.
  const [fbSession, setFbSession] = useState<{ threadId: number; versionId: number | null } | null>(null);
  // The notes area's opened pages: kept in memory only.
  const [opened, setOpened] = useState<string[]>([]);
  const openedRef = useRef(opened);
  openedRef.current = opened;
  const restoreRef = useRef(restore);
  restoreRef.current = restore;

  const change = useCallback(
    (make: (d: KestrixDocument) => KestrixDocument) => {
      const current = store.getState().data;
      if (!current) return;
      const next = make(current);
      if (next !== current) store.getState().persist(next);
    },
    [store],
  );

  const switchArea = useCallback(
    (next: Area) => {
      const current = store.getState().data;
      if (!current || current.workspaces.active === next) return;
      setArea(next);
      logAction(undefined, "ui", "area.switch", { to: next });
      change((d) => withActive(d, next));
    },
    [change, store],
  );

  // Layout preferences live in the document (the theme hands over the hotkeys).
  const uiLoaded = useRef(false);
  useEffect(() => {
    if (!doc || uiLoaded.current) return;
    uiLoaded.current = true;
    loadUiPrefs(doc.settings.ui);
    const old = migrateLocalUiPrefs();
    setUiPrefsWriter((prefs) => change((d) => ({ ...d, settings: { ...d.settings, ui: prefs } })));
    if (old) patchUiPrefs(old);
  }, [doc, change]);
  useEffect(() => () => setUiPrefsWriter(null), []);

  useEffect(() => {
    if (doc) change(settleWorkspaces);
  }, [doc, change]);

  // The page the overview shows joins the opened list; deleted pages leave it.
  useEffect(() => {
    if (!doc) return;
    setOpened((list) => {
      const next = keepExisting(openPage(list, overviewPage(doc)), doc);
      return next.length === list.length && next.every((x, i) => x === list[i]) ? list : next;
    });
  }, [doc]);

  useEffect(() => {
    const onOpenPage = (e: Event) => {
      const pageId = (e as CustomEvent<{ pageId?: unknown }>).detail?.pageId;
      const current = store.getState().data;
      if (typeof pageId !== "string" || !current) return;
      const next = openPageFromEvent(current, pageId, enabledAreas(current.settings).includes("notes"));
      if (next) store.getState().persist(next);
    };
    const onReviewThread = (e: Event) => {
      const d = (e as CustomEvent<{ threadId?: unknown; versionId?: unknown }>).detail ?? {};
      switchArea("review");
      if (typeof d.threadId !== "number") return;
      setFbHome({ open: { threadId: d.threadId, versionId: typeof d.versionId === "number" ? d.versionId : null, nonce: Date.now() } });
    };
    window.addEventListener("qn-open-page", onOpenPage);
    window.addEventListener("qn-fb-open-thread", onReviewThread);
    window.addEventListener("qn-fb-open-answer", onReviewThread);
    return () => {
      window.removeEventListener("qn-open-page", onOpenPage);
      window.removeEventListener("qn-fb-open-thread", onReviewThread);
      window.removeEventListener("qn-fb-open-answer", onReviewThread);
    };
  }, [store, switchArea]);

  // The hand-offs between areas; the task picker answers the booking of review minutes.
  const [taskAsk, setTaskAsk] = useState<((task: Rec | null) => void) | null>(null);
  const handoffs = useMemo(
    () =>
      rootHandoffs({
        getDoc: () => store.getState().data,
        persist: (d) => store.getState().persist(d),
        flush: () => store.getState().flush(),
        switchArea,
        showFreeSessions: setShowFree,
        openReviewSession: (id) => {
          setFbHome(null);
          setFbSession(null);
          patchUiPrefs({ reviewOpen: id });
        },
        reviewOpenId: () => (getUiPrefs().reviewOpen as string | null) ?? null,
        pickTask: () => new Promise<Rec | null>((resolve) => setTaskAsk(() => resolve)),
      }),
    [store, switchArea],
  );
  useEffect(() => exposeHandoffsForTests(store, handoffs), [store, handoffs]);
  useEffect(() => provideBoardReviews((pageId, itemId, sesId) => handoffs.reviewOfItem(null, pageId, itemId, sesId)), [handoffs]);
  useEffect(() => {
    const onOpenItem = (e: Event) => {
      const d = (e as CustomEvent<{ unitId?: unknown; kind?: unknown; id?: unknown }>).detail ?? {};
      const current = store.getState().data;
      const unit = current?.units.find((u) => u.id === d.unitId);
      if (!current || !unit || typeof d.id !== "string" || (d.kind !== "comp" && d.kind !== "board" && d.kind !== "scene")) return;
      const withTab = openUnitTab(current, unit);
      const tab = withTab.workspaces.docs.tabs.find((x) => x.id === withTab.workspaces.docs.activeTabId);
      if (!tab) return;
      if (withTab !== current) store.getState().persist(withTab);
      handoffs.openProjectItem(tab, { kind: d.kind, id: d.id });
    };
    window.addEventListener(OPEN_PROJECT_ITEM_EVENT, onOpenItem);
    return () => window.removeEventListener(OPEN_PROJECT_ITEM_EVENT, onOpenItem);
  }, [store, handoffs]);
  const answerTask = (task: Rec | null) => {
    taskAsk?.(task);
    setTaskAsk(null);
  };

  useEffect(() => markStartup("root"), []);
  useEffect(() => {
    if (!doc) return;
    markStartup("doc");
    reportUsableFrame();
  }, [doc]);
  useEffect(() => warmAreas(), []);
  useEffect(() => startAdapterNotice(), []);
  useEffect(() => {
    appVersion().then(setVersion, () => undefined);
  }, []);

  // Project files handed to the program, dropped onto it or picked in the dialog.
  const openPath = useMemo(() => projectOpener(store, openerDeps(store)), [store]);

  // Task work units: asleep when no tab shows them or beyond the limit, woken when their tab is active.
  useEffect(() => {
    const gate = createUnitGate({
      getDoc: () => store.getState().data,
      persist: (d) => store.getState().persist(d),
      flush: () => store.getState().flush(),
    });
    void gate.check();
    return store.subscribe((next, previous) => {
      if (next.data !== previous.data) void gate.check();
    });
  }, [store]);
  useEffect(() => installReactions({ openPath, openQuickAdd: () => openQuickAdd(QUICK_TASK_TEXT), note: rootNote }), [openPath, openQuickAdd]);
  useEffect(
    () =>
      installProjectDrop({
        portableOn: () => featureOn(store.getState().data?.settings, "portable"),
        openPath,
        pickTaskFile: () => openTaskFile({ openPath }),
        note: rootNote,
      }),
    [store, openPath],
  );
  // The help menu's two events reach the help centre.
  useEffect(() => {
    const onHelp = (e: Event) => helpOpen(helpAreaGuide((e as CustomEvent<{ area?: string }>).detail?.area));
    const onChangelog = () => helpOpen("whatsnew");
    window.addEventListener("qn-open-help", onHelp);
    window.addEventListener("qn-open-changelog", onChangelog);
    return () => {
      window.removeEventListener("qn-open-help", onHelp);
      window.removeEventListener("qn-open-changelog", onChangelog);
    };
  }, []);
  useEffect(() => {
    const onDoor = (e: Event) => {
      const kind = (e as CustomEvent<{ kind?: unknown }>).detail?.kind;
      if (kind === "open") void openTaskFile({ openPath });
      else if (kind === "manage") {
        const shown = shownArea(store.getState().data);
        if (hasAreaDocument(shown)) openAreaDocument(shown);
      }
      else if (kind === "new") {
        const bindTo = (e as CustomEvent<{ bindTo?: unknown }>).detail?.bindTo;
        setNewProject({ bindTo: typeof bindTo === "string" && bindTo !== "" ? bindTo : null });
      }
    };
    window.addEventListener("qn:project-door", onDoor);
    return () => window.removeEventListener("qn:project-door", onDoor);
  }, [openPath]);

  const enabled = enabledAreas(doc?.settings);
  const area = shownArea(doc);
  useEffect(() => {
    if (!doc) return;
    setArea(area);
    noteWorkspace(area);
  }, [area, doc !== null]);
  // The assistant is told which area is on screen.
  usePublish(() => ({ area }), [area]);
  const ws = doc?.workspaces.docs ?? null;
  const tabs = ws ? shownTabs(ws, area) : [];
  const activeTab = tabs.find((x) => x.id === ws?.activeTabId) ?? null;
  // The notes part of the assistant's context: the page the tab shows, when it is a notes page.
  const openNoteId = activeTab?.pageTabId && doc?.pages.some((p) => p.id === activeTab.pageTabId) ? activeTab.pageTabId : null;
  usePublish(() => ({ notes: assistantNotesOps(store, openNoteId) }), [store, openNoteId]);
  usePublish(() => ({ workObject: activeTab?.objectId || undefined }), [activeTab?.objectId]);
  // The exchange's own sessions (a received work, an answer) are no free sessions of the user.
  const freeCount = doc ? sessionsInScope(doc, null, null).length : 0;

  // A source of an outgoing thread: a montage opens in its task's editor, a
  // session in the review area (in its task's tab, or among the free ones).
  const openReviewSource = (key: string): boolean => {
    const current = store.getState().data;
    if (!current) return false;
    if (!key.includes(":")) {
      const session = current.reviews.find((r) => r.id === key && !r.owner);
      if (!session) return false;
      const unit = typeof session.unitId === "string" && session.unitId ? current.units.find((u) => u.id === session.unitId) : undefined;
      patchUiPrefs({ reviewOpen: key });
      setFbHome(null);
      setFbSession(null);
      if (unit) {
        setShowFree(false);
        change((d) => openUnitTab(d, unit, "review"));
      } else setShowFree(true);
      switchArea("review");
      return true;
    }
    const montage = /^montage:(.+)\.[^.]+$/.exec(key);
    const unit = montage ? current.units.find((u) => u.id === montage[1]) : undefined;
    if (!unit) return false;
    setFbHome(null);
    change((d) => openUnitTab(d, unit, "edit"));
    switchArea("edit");
    return true;
  };
  // The session built from a thread's received versions, or from an answer; false while there is none.
  const openExchangeSession = (threadId: number, versionId: number | null): boolean => {
    const current = store.getState().data;
    if (!current) return false;
    // An answer opens in its own scope, which shows how far its download and opening are.
    if (versionId === null) {
      const thread = reviewClient.snapshot().inbox?.threads.find((x) => x.thread_id === threadId);
      if (thread) ensureReceivedSession(store, thread, reviewClient.snapshot());
      if (sessionsInScope(store.getState().data ?? current, null, { threadId, versionId }).length === 0) return false;
    }
    setFbSession({ threadId, versionId });
    setFbHome(null);
    return true;
  };

  // The document undo of the notes and review areas; units asleep since then are undone in their files.
  const undoDocument = useCallback(() => {
    const state = store.getState();
    // A page creation or move of the notes area is undone first.
    const structural = state.data && shownArea(state.data) === "notes" ? takeStructuralUndo(state.data) : null;
    if (structural) {
      state.persist(structural.data);
      toast(translate("undo.done", { v0: structural.label }));
      return;
    }
    const entry = state.popUndo();
    const current = state.data;
    if (!entry || !current) {
      toast(t("undo.nothing"));
      return;
    }
    if (!("data" in entry)) {
      state.persist(state.applyRecorded(current, entry));
      toast(translate("undo.done", { v0: entry.label }));
      return;
    }
    void undoAcrossHomes(current, entry.data).then(({ doc: next, note }) => {
      if (!next) {
        state.pushUndo(entry.label, entry.data);
        if (note) rootNote(note);
        return;
      }
      store.getState().persist(next);
      toast(translate("undo.done", { v0: entry.label }));
      if (note) rootNote(note);
    });
  }, [store]);

  const redoDocument = useCallback(() => {
    const state = store.getState();
    const redone = state.data ? takeRedo(state.data) : null;
    if (!redone) {
      toast(t("redo.nothing"));
      return;
    }
    state.persist(redone.data);
    toast(translate("redo.done", { v0: redone.label }));
  }, [store]);

  const runRestore = useCallback(() => {
    const back = restoreRef.current;
    if (!back) return;
    setRestore(null);
    change(back);
  }, [change]);

  const closeOpenedPage = (pageId: string) => {
    const current = store.getState().data;
    if (!current) return;
    const closed = closePage(openedRef.current, pageId, overviewPage(current));
    if (!closed) return;
    const label = pageTabLabel(current, pageId);
    setOpened(closed.list);
    change((d) => showInOverview(d, closed.shown));
    toast(translate("tab.closed", { v0: label }), {
      label: t("tab.restore"),
      run: () => {
        const back = closed.restore(openedRef.current);
        setOpened(back.list);
        change((d) => showInOverview(d, back.shown));
      },
    });
  };

  const close = (id: string) => {
    const pageId = pageIdOfStripId(id);
    if (pageId) {
      closeOpenedPage(pageId);
      return;
    }
    const current = store.getState().data;
    if (!current) return;
    const closed = closeTab(current, id);
    if (!closed.tab) return;
    const label = tabLabel(current, closed.tab);
    store.getState().persist(closed.doc);
    setRestore(() => closed.restore);
    if (closed.restore) toast(translate("tab.closed", { v0: label }), { label: t("tab.restore"), run: runRestore });
  };

  const dialogOpen = cheats || quickAdd || newProject !== null || settingsOf !== null;
  const stateRef = useRef({ area, enabled, tabs, dialogOpen });
  stateRef.current = { area, enabled, tabs, dialogOpen };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { area: a, enabled: on, tabs: shown } = stateRef.current;
      if (shouldToggleCheats(e, a)) {
        e.preventDefault();
        setCheats((v) => !v);
        return;
      }
      if (opensQuickAdd(e, a, stateRef.current.dialogOpen || paletteIsOpen())) {
        e.preventDefault();
        openQuickAdd(QUICK_TASK_TEXT);
        return;
      }
      const action = rootKey(e, { area: a, canRestore: restoreRef.current !== null, dragging: pageDragInfo() !== null });
      if (restoreRef.current && endsRestore(e)) setRestore(null);
      if (!action) return;
      if (action.kind === "palette") togglePalette();
      else if (action.kind === "newProject") setNewProject({ bindTo: null });
      else if (action.kind === "assistantFold") {
        e.preventDefault();
        void toggleAssistantFold();
      } else if (action.kind === "newChat") {
        e.preventDefault();
        window.dispatchEvent(new Event(ASSISTANT_NEW_CHAT));
      }
      else if (action.kind === "quickSave") {
        if (stateRef.current.dialogOpen || paletteIsOpen()) return;
        void quickSave();
      }
      else if (action.kind === "settings") {
        if (stateRef.current.dialogOpen || paletteIsOpen()) return;
        e.preventDefault();
        openSettings(null);
      }
      else if (action.kind === "area") {
        const target = on[action.index];
        if (!target) return;
        switchArea(target);
      } else if (action.kind === "tab") {
        const target = shown[action.index];
        if (!target) return;
        change((d) => selectTab(d, target.id));
      } else if (action.kind === "refMode") void toggleReferenceMode();
      else if (action.kind === "undo") undoDocument();
      else if (action.kind === "redo") redoDocument();
      else if (action.kind === "import") {
        const unit = activeUnit(store.getState().data);
        if (!unit) return;
        importIntoUnit(unit);
      }
      else runRestore();
      e.preventDefault();
    };
    const onPointer = () => setRestore(null);
    const onOpenCheats = () => setCheats(true);
    window.addEventListener(OPEN_CHEATS_EVENT, onOpenCheats);
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener(OPEN_CHEATS_EVENT, onOpenCheats);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPointer, true);
    };
  }, [change, switchArea, runRestore, undoDocument, redoDocument]);

  // The small reference window has no title bar: the right button moves it.
  useEffect(() => (refMode ? installReferenceDrag() : undefined), [refMode]);

  const paletteContext = (): PaletteContext => {
    const d = store.getState().data;
    return {
      doc: d ?? {},
      history: recentCommands(),
      areas: enabledAreas(d?.settings).map((id) => ({ id, label: areaLabel(id) })),
      currentArea: shownArea(d),
      hints: {},
      ...(d && d.settings.appMode === "manage" && hasAreaDocument(shownArea(d)) ? { openManage: () => openAreaDocument(shownArea(d)) } : {}),
      ...(() => {
        const unit = d && shownArea(d) !== "manage" ? activeUnit(d) : null;
        return unit
          ? {
              unit: {
                ...unitPaletteFiles(unit),
                projectSettings: () => setSettingsOf(String(unit.id)),
                ...(typeof unit.root === "string" && unit.root !== ""
                  ? { collect: () => window.dispatchEvent(new CustomEvent(OPEN_COLLECT_EVENT, { detail: { unitId: String(unit.id) } })) }
                  : {}),
              },
            }
          : {};
      })(),
      ...(d && shownArea(d) !== "manage"
        ? {
            recent: {
              entries: recentForPalette(d, d.settings.appMode === "design", (e) => change((x) => openTab(x, e.kind, e.objectId, e.pageTabId))),
              clear: () => change(clearRecent),
            },
          }
        : {}),
      actions: {
        switchArea: (id) => AREAS.some((x) => x.id === id) && switchArea(id as Area),
        // The palette's "/" and its "Новая задача" ask for a task.
        openQuickAdd: (text) => openQuickAdd(text ?? QUICK_TASK_TEXT),
        newProject: () => setNewProject({ bindTo: null }),
        openHelp: () => helpOpen(helpAreaGuide(shownArea(store.getState().data))),
        openCheats: () => setCheats(true),
        openChangelog: () => helpOpen("whatsnew"),
        openSettings: (place, find) => openSettings(place ?? null, find),
        runItem: (item) => window.dispatchEvent(new CustomEvent("qn-run-command", { detail: item })),
        openPage: (pageId) => window.dispatchEvent(new CustomEvent("qn-open-page", { detail: { pageId } })),
      },
    };
  };

  const escapeTo = enabled.includes("manage") ? "manage" : enabled.find((x) => x !== area);

  return (
    <div
      className="qn-root"
      data-root-area={area}
      data-storage-root={storageRoot}
      data-ref-mode={refMode ? "" : undefined}
      style={{ top: refMode ? 0 : barHidden ? "var(--qn-banner, 0px)" : `calc(${TITLEBAR_HEIGHT}px + var(--qn-banner, 0px))` }}
    >
      <header className="qn-header" data-shell-head hidden={refMode} ref={setHeader}>
        {enabled.length >= 2 && (
          <>
            <nav className="qn-plate" data-area-plate aria-label={t("area.plate_label")}>
              {enabled.map((id, i) => (
                <button
                  key={id}
                  type="button"
                  data-area-btn={id}
                  className={id === area ? "qn-plate__btn qn-plate__btn--on" : "qn-plate__btn"}
                  aria-pressed={id === area}
                  title={translate("area.switch_tip", { v0: areaLabel(id), v1: i + 1 })}
                  onClick={() => switchArea(id)}
                >
                  <AreaIcon area={id} /> <span className="qn-plate__label">{areaLabel(id)}</span>
                </button>
              ))}
            </nav>
            <span className="qn-header__divider" aria-hidden="true" />
          </>
        )}
        <span className="qn-header__slot" ref={setHeadSlot} hidden={area !== "manage"} />
        {area === "review" && doc && <CommonTab on={fbHome !== null} onClick={() => (setFbSession(null), setFbHome((h) => (h ? null : { open: null })))} />}
        {area !== "manage" && doc && (
          <TabStrip
            doc={doc}
            area={area}
            tabs={tabs}
            activeId={area === "notes" ? activeStripId(doc, opened) : (ws?.activeTabId ?? null)}
            {...(area === "notes" ? { openedPages: opened } : {})}
            onSelect={(id) => {
              setFbHome(null);
              setFbSession(null);
              const pageId = pageIdOfStripId(id);
              change((d) => (pageId ? showInOverview(d, pageId) : selectTab(d, id)));
            }}
            onClose={close}
            onReorder={(ids) => {
              const current = store.getState().data;
              if (!current) return;
              const r = reorderTabs(current, area, ids, openedRef.current);
              setOpened(r.openedPages);
              if (r.doc !== current) store.getState().persist(r.doc);
            }}
            onRename={(id, name) => change((d) => renameTab(d, id, name))}
            onNew={() => window.dispatchEvent(new CustomEvent("qn:project-door", { detail: { kind: "new", bindTo: null } }))}
          />
        )}
        {area === "review" && freeCount > 0 && fbHome === null && (
          <button
            type="button"
            className={showFree ? "qn-free-toggle qn-free-toggle--on" : "qn-free-toggle"}
            aria-pressed={showFree}
            data-free-sessions={freeCount}
            onClick={() => (setFbSession(null), setShowFree((v) => !v))}
          >
            {translate("review.free_sessions", { v0: freeCount })}
          </button>
        )}
        <span className="qn-header__spacer" />
        <span className="qn-header__slot" data-canvas-head ref={setCanvasHeadSlot} hidden={area !== "canvas"} />
        {(area === "canvas" || area === "edit") && <WorkMenu store={store} tab={activeTab} />}
        <button type="button" className="qn-icon-btn" title={t("gate.palette_tip")} data-open-palette onClick={() => togglePalette()}>
          <PaletteIcon />
        </button>
        <HelpMenu
          areaLabel={areaLabel(area)}
          version={version}
          onAreaHelp={() => window.dispatchEvent(new CustomEvent("qn-open-help", { detail: { area } }))}
          onKeys={() => setCheats(true)}
          onChanges={() => window.dispatchEvent(new CustomEvent("qn-open-changelog"))}
          onWizard={() => change((d) => ({ ...d, settings: { ...d.settings, wizardDone: false } }))}
          onSupport={() => openSettings("support")}
        />
        <SettingsButton supportUnread={supportUnread} onOpen={openSettings} />
      </header>
      <div className="qn-body">
        <div className="qn-area" data-area="manage" hidden={area !== "manage"}>
          <CrashBoundary area="manage" label={areaLabel("manage")} hidden={area !== "manage"}>
            {renderArea ? (
              renderArea("manage", null)
            ) : (
              <ManageArea
                store={store}
                hidden={area !== "manage"}
                headSlot={headSlot}
                frameBusy={cheats || newProject !== null || settingsOf !== null}
                onQuickAdd={setQuickAdd}
                onHandle={onManageHandle}
                storageRoot={storageRoot}
                app={appText}
                aiOpen={aiOpen}
                onOpenAssistant={() => setAiOpen((o) => !o)}
              />
            )}
          </CrashBoundary>
        </div>
        {area !== "manage" && doc && (
          <div className="qn-area" data-area={area}>
            <CrashBoundary
              key={area}
              area={area}
              label={areaLabel(area)}
              escape={escapeTo ? () => switchArea(escapeTo) : undefined}
            >
              {renderArea ? (
                renderArea(area, activeTab)
              ) : area === "review" && fbSession && !fbHome ? (
                <AreaSuspense label={areaLabel(area)}>
                  <ReviewArea
                    label={areaLabel(area)}
                    hint=""
                    doc={doc}
                    exchange={{ ...fbSession, onBack: () => (setFbSession(null), setFbHome({ open: null })) }}
                  />
                </AreaSuspense>
              ) : area === "review" && fbHome ? (
                <AreaSuspense label={areaLabel(area)}>
                  <ReviewHomeArea
                    doc={doc}
                    open={fbHome.open}
                    onOpenSource={openReviewSource}
                    onOpenReceived={(thread) => thread.thread_id !== null && openExchangeSession(thread.thread_id, null)}
                    onOpenAnswer={(threadId, versionId) => void openExchangeSession(threadId, versionId)}
                    onShowSessions={() => setFbHome(null)}
                    onNewSession={() => {
                      change((d) => ({ ...d, reviews: [newSession(), ...d.reviews] }));
                      setFbHome(null);
                      setShowFree(true);
                    }}
                  />
                </AreaSuspense>
              ) : (
                <AreaContent
                  area={area}
                  doc={doc}
                  tab={activeTab}
                  freeSessions={area === "review" && showFree && freeCount > 0}
                  view={AREA_VIEW[area]}
                  handoffs={handoffs}
                  callbacks={pageCallbacks(store, activeTab, {
                    showPage: (pageId) => change((d) => openPageFromEvent(d, pageId, true) ?? d),
                    switchToManage: () => switchArea("manage"),
                    leaveCompact: () => void unfoldAssistant(),
                  })}
                  onNewProject={() => window.dispatchEvent(new CustomEvent("qn:project-door", { detail: { kind: "new", bindTo: null } }))}
                />
              )}
            </CrashBoundary>
          </div>
        )}
      </div>
      <RootStatus store={store} wakeBar={<WakeBar width={240} compact />} />
      <HelpCentre />
      <SupportNotice onOpenSupport={() => openSettings("support")} />
      <Palette context={paletteContext} />
      {cheats && (
        <CheatSheet
          area={area === "manage" ? "management" : area}
          areaLabels={enabled.map(areaLabel)}
          onClose={() => setCheats(false)}
        />
      )}
      {newProject && doc && (
        <NewProjectDialog
          projects={doc.projects as Rec[]}
          manage={enabled.includes("manage")}
          settings={doc.settings}
          bindTo={newProject.bindTo}
          onClose={() => setNewProject(null)}
          onOpenFile={() => {
            setNewProject(null);
            void openTaskFile({ openPath });
          }}
          onCreate={async (args) => {
            const done = await addUnitHome(args, { getDoc: () => store.getState().data, persist: (d) => store.getState().persist(d) });
            if (!done.ok) return done.error;
            setNewProject(null);
            return null;
          }}
        />
      )}
      {taskAsk && doc && (
        <TaskPicker
          rect={pickerRect(window.innerWidth, window.innerHeight)}
          width={340}
          tasks={doc.tasks}
          projects={doc.projects as Rec[]}
          onPick={(id) => answerTask(doc.tasks.find((x) => x.id === id) ?? null)}
          onClose={() => answerTask(null)}
        />
      )}
      <AreaDocumentFlow />
      <TransferHost store={store} />
      {settingsOf !== null && <ProjectSettingsPanel objectId={settingsOf} onClose={() => setSettingsOf(null)} />}
      <AssistantPanel
        open={aiOpen || assistantFold}
        compact={assistantFold}
        onClose={() => {
          setAiOpen(false);
          if (assistantFold) void unfoldAssistant();
        }}
        onOpenSettings={(section) => openSettings(section ?? "ai")}
        onReveal={(path) => void openerApi.revealItemInDir(path).catch(() => undefined)}
      />
    </div>
  );
}
