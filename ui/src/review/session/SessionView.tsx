// One review session: the top bar, the tool rail and pen bar, the stage (or
// the works board of a still session), the transport and timeline of a
// video, the works strip of pictures, and the side panel with the notes and
// the discussion. Every change goes through the patch of the area root.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import type { Rec } from "../../core/model/types";
import { t, translate, useLanguage } from "../../core/texts";
import { confirmDialog, ContextMenu, ContextMenuItem, useOutsideDrop } from "../../frame";
import { BoardView, WorksStrip, boardOrder, boardTiles, workTabs, worksOf, type HandedPress } from "../board";
import type { InboxThread } from "../client/inbox";
import { useFbSnapshot } from "../client/react";
import { activeVersion, addCut, addNote, addShape, comparePartner, deleteShape, nextOtherVersion, patchNote, patchShape, recordOf, removeCut, setNoteRange, shapesAt, shownNotes, updateVersion, type ShownNote } from "../model/ops";
import { recordKey, type Point, type ReviewSession, type ReviewShape, type ReviewVersion } from "../model/session";
import { RecordBar, RecordControls, useWalkState, walkSources, createWalkthrough, type RecordSeek } from "../record";
import { SendButton } from "../send/SendButton";
import { isHtmlPath, ShareButton } from "../share";
import { Discussion, type ViewerContext } from "../threads/Discussion";
import type { Message } from "../threads/messages";
import { addReply, dropReply } from "../threads/replies";
import type { RemarkRepliesContext } from "../threads/RemarkReplies";
import { dropVersions, pickVersions, type AddDeps } from "./addVersions";
import { isAnswer } from "./answerFilter";
import { CompareDialog, stillPartners } from "./Compare";
import { noteToJoin, penOf, type Pen, type Tool } from "./drawing";
import { DrawLayer } from "./DrawLayer";
import { toolAfterKey, viewKey } from "./keys";
import type { Billing } from "./NoteCard";
import { escapeHtml } from "./noteHtml";
import { NotesPanel } from "./NotesPanel";
import { createPlayer, type Player } from "./player";
import { drawScale, Stage } from "./Stage";
import { Timeline } from "./Timeline";
import { PenBar, ToolRail } from "./Tools";
import { TopBar } from "./TopBar";
import { Transport } from "./Transport";
import { neighbourNote } from "./transportMath";
import { LookLayer } from "./LookLayer";
import { activeLooks } from "./looks";
import type { PictureMeta } from "./StagePicture";
import { createFollower, type FollowSource } from "./answerFollow";
import "./session.css";

/** A walkthrough recording that runs: its record key and where it stands. */
export interface RunningRecord {
  key: string;
  time(): number;
  paused: boolean;
}

export interface SessionViewProps {
  session: ReviewSession;
  patch(fn: (s: ReviewSession) => ReviewSession): void;
  undo(): void;
  redo(): void;
  backLabel: string;
  onBack(): void;
  /** The exchange bar over an exchange session. */
  bar?: ReactNode;
  billing: Billing | null;
  /** The task whose project takes dropped files. */
  unit: Rec | null;
  settings: unknown;
  author: string;
  /** The recording controls and the recording under way. */
  record?: ReactNode;
  recording?: RunningRecord | null;
  /** The share-file actions of the "⋯" menu. */
  more?: ReactNode;
  /** An answer's walkthrough that plays: its playback track drives the version and the video. */
  follow?: FollowSource | null;
  /** Seeks the walkthrough recording to a note's time on it. */
  seekRecording?: ((t: number) => void) | null;
  /** A share file that came back with an answer, dropped on the stage. */
  onReturnedFile?: ((path: string) => void) | null;
}

type Prefs = ReturnType<typeof getUiPrefs>;
const rec = (v: unknown): Record<string, unknown> => (typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {});

function useViewPrefs() {
  const [prefs, setPrefs] = useState<Prefs>(() => getUiPrefs());
  useEffect(() => {
    const on = () => setPrefs(getUiPrefs());
    window.addEventListener("qn-panel-prefs", on);
    return () => window.removeEventListener("qn-panel-prefs", on);
  }, []);
  const view = rec(prefs.reviewView) as Record<"rulers" | "safe" | "propGrid" | "grid" | "tc", boolean>;
  const panel = rec(prefs.reviewPanel) as { open?: boolean; width?: number };
  const sound = rec(prefs.reviewSound) as { muted?: boolean; vol?: number };
  return {
    view,
    setView: (patch: Partial<typeof view>) => patchUiPrefs({ reviewView: { ...view, ...patch } }),
    panel: { open: panel.open !== false, width: typeof panel.width === "number" ? panel.width : 380 },
    setPanel: (patch: { open?: boolean; width?: number }) => patchUiPrefs({ reviewPanel: { ...panel, ...patch } }),
    sound: { muted: sound.muted === true, vol: typeof sound.vol === "number" ? sound.vol : 1 },
    setSound: (muted: boolean, vol: number) => patchUiPrefs({ reviewSound: { muted, vol } }),
    pen: penOf(prefs.reviewPen),
    setPen: (pen: Pen) => patchUiPrefs({ reviewPen: pen }),
  };
}

function threadOf(s: ReviewSession, threads: readonly InboxThread[]): InboxThread | null {
  const id = s.owner?.thread_id ?? s.fbThreadId ?? null;
  return id ? (threads.find((x) => x.thread_id === id) ?? null) : null;
}

/** The time of a moment in the discussion's messages bound to the version shown. */
const momentsOf = (messages: readonly Message[], v: ReviewVersion | null): number[] =>
  messages.filter((m) => m.anchor?.t !== undefined && (m.version_id === null || m.version_id === v?.fbVersionId)).map((m) => m.anchor!.t!);

export function SessionView(props: SessionViewProps) {
  useLanguage();
  const { session: s, patch } = props;
  const prefs = useViewPrefs();
  const snap = useFbSnapshot();
  const readOnly = isAnswer(s);
  const still = s.mode === "static";
  const active = activeVersion(s);
  const player = useMemo<Player>(() => createPlayer(prefs.sound), []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => player.stop(), [player]);
  const videoPlayer = active?.kind === "video" ? player : null;
  const [fxHidden, setFxHidden] = useState(false);

  // The walkthrough recorder reads the view through these, as it stands when asked.
  const walkLive = useRef({ s, active, fxHidden, sound: prefs.sound, say: (_: string) => undefined as void });
  const walk = useMemo(
    () =>
      createWalkthrough({
        session: () => walkLive.current.s,
        key: () => recordKey(walkLive.current.s, activeVersion(walkLive.current.s)),
        patch,
        sources: () => walkSources(() => walkLive.current, player),
        video: () => (activeVersion(walkLive.current.s)?.kind === "video" ? player.element() : null),
        level: () => (walkLive.current.sound.muted ? 0 : walkLive.current.sound.vol),
        say: (text) => walkLive.current.say(text),
        confirm: (o) => confirmDialog({ ...o, tone: "accent" }),
      }),
    [], // eslint-disable-line react-hooks/exhaustive-deps
  );
  // Leaving the view ends a recording as its stop does, so that nothing recorded is lost.
  useEffect(
    () => () => {
      if (walk.state().phase === "recording") void walk.stop();
      else walk.cancel();
    },
    [walk],
  );
  const walkState = useWalkState(walk);
  const recording: typeof props.recording =
    props.recording ?? (walkState.phase === "recording" && walkState.key ? { key: walkState.key, time: () => walk.time() ?? 0, paused: walkState.paused } : null);

  const [tool, setTool] = useState<Tool>("cursor");
  const [selected, setSelected] = useState<string | null>(null);
  const [hover, setHover] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const [blendPreview, setBlendPreview] = useState<{ shapeId: string; blend: string } | null>(null);
  const [marksHidden, setMarksHidden] = useState(false);
  const [portrait, setPortrait] = useState(false);
  const [guidesMenu, setGuidesMenu] = useState<{ x: number; y: number } | null>(null);
  const [shapeMenu, setShapeMenu] = useState<{ id: string; noteId: string | null; x: number; y: number } | null>(null);
  const [compare, setCompare] = useState<{ partnerId: string | null; line: number } | null>(null);
  const [stillCompare, setStillCompare] = useState(false);
  const [status, setStatus] = useState("");
  const [sideTab, setSideTab] = useState<"notes" | "chat">("notes");
  const [writeAt, setWriteAt] = useState<{ t: number } | null>(null);
  const [anchored, setAnchored] = useState<Message[]>([]);
  // A press on another picture of the board while drawing: it picks that picture and starts the stroke there.
  const [handed, setHanded] = useState<(HandedPress & { versionId: string }) | null>(null);
  const [wholeBoard, setWholeBoard] = useState(false);
  useEffect(() => {
    if (handed) setHanded(null);
  }, [handed]);
  const works = useMemo(() => (still ? worksOf(s) : []), [s, still]);
  const tiles = still ? boardTiles(s).length : 0;
  const composed = still && boardTiles(s).some((x) => x.composed);
  const [boardOpen, setBoardOpen] = useState(() => still && (tiles > 1 || composed));
  const lastWorks = useRef(works.length);
  useEffect(() => {
    if (still && lastWorks.current <= 1 && works.length >= 2) setBoardOpen(true);
    lastWorks.current = works.length;
  }, [still, works.length]);

  const thread = threadOf(s, [...snap.active, ...snap.closed]);
  const exchange = !!s.owner || !!s.fbThreadId;
  const notes = useMemo(() => shownNotes(s), [s]);
  const activeNotes = notes.filter((n) => n.versionId === active?.id);
  const selectedNote = notes.find((n) => n.id === selected) ?? null;

  // Opening a version: selected, time at the start unless a note's moment is asked for.
  const openVersion = useCallback(
    (id: string, at?: number) => {
      if (s.activeId !== id) patch((x) => ({ ...x, activeId: id }));
      player.pause();
      player.seek(at ?? 0);
    },
    [patch, player, s.activeId],
  );
  // The recording bar of the note's record takes the seek once it shows that record.
  const [recordSeek, setRecordSeek] = useState<RecordSeek | null>(null);
  const clearRecordSeek = useCallback(() => setRecordSeek(null), []);
  const seeks = useRef(0);
  const openNote = (n: ShownNote) => {
    setSelected(n.id);
    setBoardOpen(false);
    openVersion(n.versionId, n.t);
    const v = s.versions.find((x) => x.id === n.versionId);
    if (v) setRecordSeek({ key: recordKey(s, v), noteId: n.id, nonce: (seeks.current += 1) });
    if (n.recT !== undefined) props.seekRecording?.(n.recT);
  };

  // The version's size and length, written once when it was not known.
  const onMeta = (m: PictureMeta) => {
    if (!active || readOnly) return;
    const patchV: Partial<ReviewVersion> = {};
    if (!active.w && m.w) patchV.w = m.w;
    if (!active.h && m.h) patchV.h = m.h;
    if (active.kind === "video" && !active.dur && m.dur) patchV.dur = m.dur;
    if (Object.keys(patchV).length > 0) patch((x) => updateVersion(x, active.id, patchV));
  };

  const recT = (): number | undefined => {
    const r = recording;
    return r && active && r.key === recordKey(s, active) ? r.time() : undefined;
  };
  const draw = (version: ReviewVersion) => (raw: Record<string, unknown>) => {
    const at = version.kind === "video" && version.id === active?.id ? player.state().t : 0;
    const sel = selectedNote && selectedNote.versionId === version.id ? selectedNote : null;
    const join = noteToJoin(sel, at);
    const r = recT();
    let made: string | null = null;
    patch((x) => {
      const out = addShape(x, version.id, { ...raw, t: at, author: props.author, ...(r !== undefined ? { recT: r } : {}) }, { noteId: join, author: props.author, fresh: true });
      made = out.noteId;
      return out.session;
    });
    if (!join && made) {
      setSelected(made);
      setEditing(made);
      setSideTab("notes");
    }
  };
  const addTextNote = (text: string) => {
    if (!active) return;
    const at = active.kind === "video" ? player.state().t : 0;
    let made: string | null = null;
    const r = recT();
    patch((x) => {
      const out = addNote(x, active.id, { t: at, text: text ? escapeHtml(text) : "", author: props.author, ...(r !== undefined ? { recT: r } : {}) });
      made = out.note?.id ?? null;
      return out.session;
    });
    if (made && !text) {
      setSelected(made);
      setEditing(made);
    }
  };
  const versionOfShape = (id: string): ReviewVersion | undefined => s.versions.find((v) => v.shapes.some((x) => x.id === id));
  const moveShape = (id: string, pts: Point[]) => {
    const v = versionOfShape(id);
    if (v) patch((x) => patchShape(x, v.id, id, { pts }));
  };
  const pickShape = (shape: ReviewShape | null, noteId: string | null) => {
    setPicked(shape?.id ?? null);
    if (noteId) setSelected(noteId);
  };
  const deletePicked = () => {
    if (!picked) return;
    const v = versionOfShape(picked);
    if (v) patch((x) => deleteShape(x, v.id, picked));
    setPicked(null);
  };
  const neighbour = (dir: 1 | -1) => {
    const at = neighbourNote(activeNotes.map((n) => n.t), player.state().t, dir);
    if (at !== null) (player.pause(), player.seek(at));
  };
  const stepWork = (dir: 1 | -1) => {
    const order = boardOrder(s);
    if (order.length === 0) return;
    const i = order.indexOf(active?.id ?? "");
    const next = order[(i + dir + order.length) % order.length]!;
    openVersion(next);
  };

  // The keys of the view; the undo keys here are the session's own, not the document's.
  const keyState = useRef({ tool, picked, still, readOnly, selected });
  keyState.current = { tool, picked, still, readOnly, selected };
  walkLive.current = { s, active, fxHidden, sound: prefs.sound, say: setStatus };
  const actions = useRef({ deletePicked, neighbour, stepWork, undo: props.undo, redo: props.redo });
  actions.current = { deletePicked, neighbour, stepWork, undo: props.undo, redo: props.redo };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = keyState.current;
      const key = viewKey(e, { still: k.still, readOnly: k.readOnly });
      if (!key) return;
      const a = actions.current;
      switch (key.kind) {
        case "play":
          player.toggle();
          break;
        case "fx":
          setFxHidden((v) => !v);
          break;
        case "mute":
          prefs.setSound(!player.state().muted, player.state().vol);
          player.setSound(!player.state().muted, player.state().vol);
          break;
        case "prevNote":
          a.neighbour(-1);
          break;
        case "nextNote":
          a.neighbour(1);
          break;
        case "rulers":
          prefs.setView({ rulers: !prefs.view.rulers });
          break;
        case "undo":
          a.undo();
          break;
        case "redo":
          a.redo();
          break;
        case "tool":
          setTool((cur) => toolAfterKey(cur, key.tool));
          break;
        case "step":
          player.step(key.by);
          break;
        case "work":
          a.stepWork(key.dir);
          break;
        case "delete":
          if (!k.picked) return;
          a.deletePicked();
          break;
        case "rec":
          if (walk.state().phase === "recording") void walk.stop();
          else walk.start();
          break;
        case "recPause":
          walk.togglePause();
          break;
        case "escape":
          setSelected(null);
          setPicked(null);
          setEditing(null);
          return;
        default:
          return;
      }
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [player, prefs, walk]);

  useEffect(() => player.setSound(prefs.sound.muted, prefs.sound.vol), [player, prefs.sound.muted, prefs.sound.vol]);
  useEffect(() => walk.setLevel(prefs.sound.muted ? 0 : prefs.sound.vol), [walk, prefs.sound.muted, prefs.sound.vol]);

  // A walkthrough that plays drives the version shown and the video's place;
  // when it stops, the video stops with it at its own speed.
  const [barFollow, setBarFollow] = useState<FollowSource | null>(null);
  const follow = props.follow ?? barFollow;
  const live = useRef({ s, openVersion });
  live.current = { s, openVersion };
  useEffect(() => {
    if (!follow) return;
    let raf = 0;
    const next = createFollower(() => performance.now());
    const step = () => {
      raf = requestAnimationFrame(step);
      const sample = follow.playback();
      if (!sample) return;
      const { s: now, openVersion: open } = live.current;
      const v = now.versions.find((x) => x.n === sample.ver && x.kind === "video");
      if (v && v.id !== activeVersion(now)?.id) {
        if (follow.key === undefined || recordKey(now, v) === follow.key) open(v.id, sample.sec);
        return;
      }
      const el = player.element();
      if (!el || activeVersion(now)?.kind !== "video") return;
      const act = next(sample, el);
      if (!act) return;
      if (act.seek !== null) player.seek(act.seek);
      if (el.playbackRate !== act.rate) el.playbackRate = act.rate;
      if (act.play && !player.state().playing) player.play();
      // The element is asked too: a play that began while the state said stopped is stopped all the same.
      if (!act.play && (player.state().playing || !el.paused)) player.pause();
    };
    raf = requestAnimationFrame(step);
    return () => {
      cancelAnimationFrame(raf);
      const el = player.element();
      if (el) el.playbackRate = 1;
      player.pause();
    };
  }, [follow, player]);

  const addDeps: AddDeps = { still, unit: props.unit, say: setStatus, patch };
  const stage = useRef<HTMLDivElement>(null);
  useOutsideDrop(stage, readOnly || s.owner ? null : ({ paths }) => {
    const returned = paths.filter(isHtmlPath);
    for (const p of returned) props.onReturnedFile?.(p);
    const rest = paths.filter((p) => !isHtmlPath(p));
    if (rest.length > 0) void dropVersions(rest, addDeps);
  });

  const partner = active && compare ? comparePartner(s, active.id, compare.partnerId) : null;
  const stillList = still ? stillPartners(s, active) : [];
  const replies: RemarkRepliesContext | null =
    s.owner?.kind === "fb_answer"
      ? {
          role: "student",
          replies: s.fbReplies ?? {},
          add: (noteId, text) => patch((x) => addReply(x, noteId, text, props.author)),
          drop: (noteId, id) => patch((x) => dropReply(x, noteId, id)),
        }
      : s.owner?.kind === "fb_thread"
        ? {
            role: "teacher",
            replies: Object.fromEntries(s.versions.flatMap((v) => v.comments.map((c) => [c.id, c.replies.map((r) => ({ id: r.id, author: r.author, text: r.text, at: r.at }))]))),
            add: (noteId, text) => {
              const v = s.versions.find((x) => x.comments.some((c) => c.id === noteId));
              const note = v?.comments.find((c) => c.id === noteId);
              if (!v || !note) return;
              const reply = { id: `r${Date.now().toString(36)}`, author: props.author, text: text.trim(), at: new Date().toISOString(), editedAt: null, attachments: [] };
              patch((x) => patchNote(x, v.id, noteId, { replies: [...note.replies, reply] }));
            },
            drop: (noteId, id) => {
              const v = s.versions.find((x) => x.comments.some((c) => c.id === noteId));
              const note = v?.comments.find((c) => c.id === noteId);
              if (v && note) patch((x) => patchNote(x, v.id, noteId, { replies: note.replies.filter((r) => r.id !== id) }));
            },
          }
        : null;
  const viewer: ViewerContext | undefined = useMemo(
    () =>
      active
        ? {
            kind: active.kind,
            getT: () => player.state().t,
            itemId: active.fbItemId ?? null,
            versionId: active.fbVersionId ?? null,
            onSeek: (vid, at) => {
              const v = s.versions.find((x) => x.fbVersionId === vid && x.kind === "video") ?? active;
              openVersion(v.id, at);
            },
            onOpenItem: (vid, item) => {
              const v = s.versions.find((x) => x.fbVersionId === vid && x.fbItemId === item);
              if (v) (setBoardOpen(false), openVersion(v.id));
            },
            onOpenRemark: (_vid, noteId, at) => {
              const n = notes.find((x) => x.id === noteId);
              if (n) openNote(at === null ? n : { ...n, t: at });
              setSideTab("notes");
            },
          }
        : undefined,
    [active?.id, active?.kind, active?.fbItemId, active?.fbVersionId, s, notes], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const onAnchored = useCallback((list: Message[]) => setAnchored(list), []);
  const chatUnread = thread?.unread_messages ?? 0;
  const workN = (id: string): number | null => {
    const i = works.findIndex((v) => v.id === id);
    return i >= 0 ? i + 1 : null;
  };

  const drawingsOn = (version: ReviewVersion, box: { width: number; height: number }, dim: boolean) => {
    const shown = shapesAt({ ...s, activeId: version.id, scope: "current" }, 0).map((x) => ({ ...x, alpha: x.alpha * (dim ? 0.45 : 1) }));
    return <DrawLayer width={box.width} height={box.height} scale={drawScale(box)} shown={shown} tool="cursor" pen={prefs.pen} readOnly hidden={marksHidden} hoverNoteId={hover} picked={null} onDraw={() => undefined} onPick={() => undefined} onMove={() => undefined} onMenu={() => undefined} />;
  };
  const drawLayerOn = (version: ReviewVersion, box: { width: number; height: number }) => {
    const shown = shapesAt({ ...s, activeId: version.id }, 0, { selectedNoteId: selected }).filter((x) => version.shapes.includes(x.shape));
    const press = handed?.versionId === version.id ? handed : null;
    return (
      <DrawLayer
        key={version.id}
        width={box.width}
        height={box.height}
        scale={drawScale(box)}
        shown={shown}
        tool={tool}
        pen={prefs.pen}
        readOnly={readOnly}
        hidden={marksHidden}
        hoverNoteId={hover}
        picked={picked}
        blendPreview={blendPreview}
        startWith={press}
        onDraw={draw(version)}
        onPick={pickShape}
        onMove={moveShape}
        onMenu={(id, noteId, x, y) => setShapeMenu({ id, noteId, x, y })}
      />
    );
  };
  const boardLooks = (version: ReviewVersion, picture: React.RefObject<HTMLImageElement | null>, box: { width: number; height: number }, whole: ReviewVersion | null) => {
    const effects = [...(whole ? activeLooks(whole, 0, selected, fxHidden) : []), ...activeLooks(version, 0, selected, fxHidden)];
    return <LookLayer picture={picture} kind="image" W={version.w || box.width} H={version.h || box.height} boxW={box.width} boxH={box.height} groupId={`rvb-${version.id}`} effects={effects} time={0} playing={false} settings={props.settings} srcKey={`${version.id}:${version.src}`} />;
  };

  const shownKey = recordKey(s, active);
  const shownRecord = recordOf(s, shownKey);
  const panel = prefs.panel;
  const resize = (e: React.PointerEvent<HTMLDivElement>) => {
    const from = { x: e.clientX, w: panel.width };
    const move = (m: PointerEvent) => prefs.setPanel({ width: Math.min(560, Math.max(240, from.w - (m.clientX - from.x))) });
    const up = () => (window.removeEventListener("pointermove", move), window.removeEventListener("pointerup", up));
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const peer = thread ? thread.peer.name || thread.peer.code || null : null;
  const drawTool = !readOnly && tool !== "cursor" && tool !== "blade";
  return (
    <div className="qn-rv" data-rv-session={s.id} data-readonly={readOnly ? "" : undefined}>
      <TopBar
        session={s}
        active={active}
        readOnly={readOnly}
        still={still}
        backLabel={props.backLabel}
        peer={peer}
        boardOpen={still && boardOpen}
        patch={patch}
        onBack={props.onBack}
        onSelect={(id) => (setBoardOpen(false), openVersion(id))}
        onBoard={setBoardOpen}
        onAddVersion={() => void pickVersions(addDeps)}
        send={
          !s.owner ? (
            <>
              <SendButton session={s} />
              <ShareButton session={s} />
            </>
          ) : undefined
        }
        bar={props.bar}
        record={props.record ?? <RecordControls w={walk} />}
        more={props.more}
      />
      {status && <div className="qn-rv__status-line" data-rv-status-line="">{status}</div>}
      <div className="qn-rv__body">
        <ToolRail tool={tool} readOnly={readOnly} onTool={(x) => setTool((cur) => (cur === x && x !== "cursor" ? "cursor" : x))} />
        <div className="qn-rv__main" ref={stage}>
          <div className="qn-rv__viewbar">
            {drawTool && <PenBar tool={tool} pen={prefs.pen} onPen={prefs.setPen} />}
            {drawTool && selectedNote && <span className="qn-rv__hint">{t("review.join_hint")}</span>}
            <span className="qn-rv__spacer" />
            <button type="button" className="qn-rv__btn" aria-pressed={!fxHidden} onClick={() => setFxHidden((v) => !v)}>
              {t(fxHidden ? "review.fx_off" : "review.fx_on")}
            </button>
            <button type="button" className="qn-rv__btn" aria-pressed={!marksHidden} onClick={() => setMarksHidden((v) => !v)}>
              {t(marksHidden ? "review.marks_off" : "review.marks_on")}
            </button>
            {active?.kind === "video" && (
              <button type="button" className="qn-rv__btn" data-rv-portrait={portrait ? "on" : "off"} onClick={() => setPortrait((v) => !v)}>
                {t(portrait ? "review.vertical" : "review.horizontal")}
              </button>
            )}
            <button type="button" className="qn-rv__btn" onClick={(e) => setGuidesMenu({ x: e.clientX, y: e.clientY })}>
              {t("review.guides_menu")}
            </button>
            {!still && s.versions.length > 1 && (compare ? (
              <>
                <button type="button" className="qn-rv__btn" onClick={() => active && partner && setCompare({ ...compare, partnerId: nextOtherVersion(s, active.id, partner.id)?.id ?? null })}>
                  {t("review.compare_next")}
                </button>
                <button type="button" className="qn-rv__btn" onClick={() => setCompare(null)}>
                  {t("review.compare_close")}
                </button>
              </>
            ) : (
              <button type="button" className="qn-rv__btn" data-rv-compare-open="" onClick={() => setCompare({ partnerId: null, line: 0.5 })}>
                {t("review.compare")}
              </button>
            ))}
            {still && stillList.length >= 2 && (
              <button type="button" className="qn-rv__btn" title={t("review.compare_still_tip")} onClick={() => setStillCompare(true)}>
                {t("review.compare")}
              </button>
            )}
          </div>
          {still && boardOpen ? (
            <BoardView
              session={s}
              patch={patch}
              activeId={active?.id ?? null}
              whole={wholeBoard}
              drawing={drawTool}
              readOnly={readOnly}
              onPick={(id, press) => {
                setWholeBoard(false);
                setHanded(press ? { ...press, versionId: id } : null);
                if (s.activeId !== id) patch((x) => ({ ...x, activeId: id }));
              }}
              onOpen={(id) => (setBoardOpen(false), openVersion(id))}
              onWhole={() => {
                setWholeBoard(true);
                setSelected(null);
                if (works.length === 1) openVersion(works[0]!.id);
              }}
              onClose={() => setBoardOpen(false)}
              drawLayer={drawLayerOn}
              drawings={drawingsOn}
              looks={boardLooks}
            />
          ) : (
            <Stage
              session={s}
              version={active}
              player={videoPlayer}
              settings={props.settings}
              tool={tool}
              pen={prefs.pen}
              readOnly={readOnly}
              marksHidden={marksHidden}
              fxHidden={fxHidden}
              guides={{ rulers: prefs.view.rulers, safe: prefs.view.safe, thirds: prefs.view.propGrid, grid: prefs.view.grid }}
              portrait={portrait}
              selectedNoteId={selected}
              hoverNoteId={hover}
              picked={picked}
              blendPreview={blendPreview}
              compare={partner && compare ? { partner, line: compare.line } : null}
              recording={recording ? { paused: recording.paused } : null}
              patch={patch}
              onCompareLine={(line) => compare && setCompare({ ...compare, line })}
              onDraw={active ? draw(active) : () => undefined}
              onPick={pickShape}
              onMoveShape={moveShape}
              onShapeMenu={(id, noteId, x, y) => setShapeMenu({ id, noteId, x, y })}
              onClearSelection={() => (setSelected(null), setPicked(null))}
              onMeta={onMeta}
            />
          )}
          <Transport
            player={videoPlayer}
            marks={activeNotes.length}
            onPrevNote={() => neighbour(-1)}
            onNextNote={() => neighbour(1)}
            onSound={(muted, vol) => (prefs.setSound(muted, vol), player.setSound(muted, vol))}
            extra={
              active?.kind === "video" ? (
                <label className="qn-rv__check">
                  <input type="checkbox" checked={prefs.view.tc} onChange={(e) => prefs.setView({ tc: e.target.checked })} /> {t("review.tc_toggle")}
                </label>
              ) : null
            }
          />
          {active?.kind === "video" && (
            <Timeline
              version={active}
              notes={notes}
              moments={momentsOf(anchored, active)}
              player={player}
              blade={tool === "blade"}
              readOnly={readOnly}
              showTc={prefs.view.tc}
              selectedNote={selectedNote}
              hoverNoteId={hover}
              onHoverNote={setHover}
              onSelectNote={openNote}
              onCut={(at) => patch((x) => addCut(x, active.id, at))}
              onUncut={(at) => patch((x) => removeCut(x, active.id, at))}
              onSegment={(seg) => selectedNote && selectedNote.versionId === active.id && patch((x) => setNoteRange(x, active.id, selectedNote.id, seg))}
              onWriteAt={thread ? (at) => (setSideTab("chat"), setWriteAt({ t: at })) : null}
            />
          )}
          {shownRecord && (
            <RecordBar
              session={s}
              recordKey={shownKey}
              record={shownRecord}
              w={walk}
              readOnly={readOnly}
              recording={!!recording}
              seekNote={recordSeek}
              onSought={clearRecordSeek}
              onFollow={setBarFollow}
              onMark={(m) => {
                const n = notes.find((x) => x.id === m.noteId);
                if (n) openNote(n);
                else openVersion(m.versionId, m.t);
              }}
            />
          )}
          {still && !boardOpen && works.length > 1 && <WorksStrip works={works} activeId={active?.id ?? null} onPick={(id) => openVersion(id)} />}
        </div>
        {panel.open ? (
          <aside className="qn-rv__side" style={{ width: panel.width }}>
            <div className="qn-rv__side-edge" onPointerDown={resize} />
            <div className="qn-rv__side-tabs">
              <button type="button" className={sideTab === "notes" ? "qn-rv__tab qn-rv__tab--on" : "qn-rv__tab"} onClick={() => setSideTab("notes")}>
                {notes.length > 0 ? translate("review.tab.notes_n", { v0: notes.length }) : t("review.tab.notes")}
              </button>
              {exchange && (
                <button type="button" className={sideTab === "chat" ? "qn-rv__tab qn-rv__tab--on" : "qn-rv__tab"} data-rv-chat-tab="" onClick={() => setSideTab("chat")}>
                  {chatUnread > 0 ? translate("review.tab.chat_n", { v0: chatUnread }) : t("review.tab.chat")}
                </button>
              )}
              <span className="qn-rv__spacer" />
              <button type="button" className="qn-rv__mini" title={t("review.panel_fold")} onClick={() => prefs.setPanel({ open: false })}>
                ›
              </button>
            </div>
            {sideTab === "chat" && exchange ? (
              <Discussion thread={thread} {...(viewer ? { ctx: viewer } : {})} writeAt={writeAt} onAnchored={onAnchored} bare />
            ) : (
              <NotesPanel
                session={s}
                active={active}
                notes={still ? notes.filter((n) => n.versionId === active?.id || s.scope !== "current") : notes}
                still={still}
                readOnly={readOnly}
                lookSettings={!readOnly || (s.owner?.kind === "fb_answer" && s.owner.share_fx)}
                player={videoPlayer}
                selected={selected}
                editing={editing}
                works={still ? workTabs(s) : []}
                workN={workN}
                billing={props.billing}
                replies={replies}
                patch={patch}
                onSelect={(id) => (setSelected(id), id === null && setEditing(null))}
                onHover={setHover}
                onEdit={setEditing}
                onOpenNote={openNote}
                onOpenWork={(id) => openVersion(id)}
                onAdd={addTextNote}
                onBlendPreview={setBlendPreview}
              />
            )}
          </aside>
        ) : (
          <button type="button" className="qn-rv__unfold" title={t("review.panel_unfold")} onClick={() => prefs.setPanel({ open: true })}>
            ‹
          </button>
        )}
      </div>
      {guidesMenu && (
        <ContextMenu x={guidesMenu.x} y={guidesMenu.y} width={220} onClose={() => setGuidesMenu(null)} marker={{ "data-rv-guides-menu": "" }}>
          <ContextMenuItem label={t("review.rulers")} lit={prefs.view.rulers} onClick={() => prefs.setView({ rulers: !prefs.view.rulers })} />
          <ContextMenuItem label={t("review.safe")} lit={prefs.view.safe} onClick={() => prefs.setView({ safe: !prefs.view.safe })} />
          <ContextMenuItem label={t("review.thirds")} lit={prefs.view.propGrid} onClick={() => prefs.setView({ propGrid: !prefs.view.propGrid })} />
          <ContextMenuItem label={t("review.grid")} lit={prefs.view.grid} onClick={() => prefs.setView({ grid: !prefs.view.grid })} />
        </ContextMenu>
      )}
      {shapeMenu && (
        <ContextMenu x={shapeMenu.x} y={shapeMenu.y} width={200} onClose={() => setShapeMenu(null)}>
          {shapeMenu.noteId && (
            <ContextMenuItem
              label={t("review.show_note")}
              onClick={() => {
                setSelected(shapeMenu.noteId);
                setSideTab("notes");
                setShapeMenu(null);
              }}
            />
          )}
          {!readOnly && (
            <ContextMenuItem
              label={t("review.delete_drawing")}
              danger
              onClick={() => {
                const v = versionOfShape(shapeMenu.id);
                if (v) patch((x) => deleteShape(x, v.id, shapeMenu.id));
                setShapeMenu(null);
              }}
            />
          )}
        </ContextMenu>
      )}
      {stillCompare && active && stillList.length >= 2 && <CompareDialog list={stillList} current={active} onClose={() => setStillCompare(false)} />}
    </div>
  );
}
