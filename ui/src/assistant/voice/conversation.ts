// The voice conversation behind its panel: the turns kept only in memory,
// one request at a time, a clip recorded into memory and sent with the
// text, and the saved answers. The panel renders `state` and calls in.
import { errorText } from "../../core/native/errors";
import type { Spend } from "../chatRead";
import type { Clip, ClipRecording } from "./recordClip";
import type { VoiceTurnArgs, VoiceTurnResult } from "./voiceTurn";

export interface UserTurn {
  id: string;
  role: "user";
  text: string;
  said?: string;
  url?: string;
  at: number;
}

export interface AssistantTurn {
  id: string;
  role: "assistant";
  text: string;
  job: string;
  audio: string | null;
  hasPcm: boolean;
  kopecks: number;
  broken: boolean;
  firstAudioMs: number | null;
  totalMs: number;
  at: number;
  saved?: string;
  savedUrl?: string;
}

export type Turn = UserTurn | AssistantTurn;

export type ClipPhase = "idle" | "opening" | "recording" | "ready";

export interface ConversationState {
  turns: readonly Turn[];
  waiting: boolean;
  /** The streamed answer text while waiting. */
  live: string;
  error: string | null;
  clipPhase: ClipPhase;
  clip: Clip | null;
  level: number;
  saving: readonly string[];
}

export interface ConversationDeps {
  turn(args: VoiceTurnArgs): Promise<VoiceTurnResult>;
  record(o: { onLevel(level: number): void }): Promise<ClipRecording>;
  hush(): void;
  save(job: string): Promise<string>;
  /** A playable address of a saved audio reference. */
  playable(ref: string): Promise<string>;
  onSpend(spend: Spend): void;
  now(): number;
  id(): string;
  /** Frees a clip's object address once nothing plays it. */
  release?(url: string): void;
}

/** The panel shows the last 40 turns. */
export const SHOWN_TURNS = 40;

const initial: ConversationState = { turns: [], waiting: false, live: "", error: null, clipPhase: "idle", clip: null, level: 0, saving: [] };

export class VoiceConversation {
  private current: ConversationState = initial;
  private readonly listeners = new Set<() => void>();
  private recording: ClipRecording | null = null;
  // Bumped by `clear`, so an answer to the cleared history does not land.
  private epoch = 0;
  // Out of the mode: an answer still arriving lands silently.
  private away = false;

  constructor(private readonly deps: ConversationDeps) {}

  get state(): ConversationState {
    return this.current;
  }

  readonly subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  readonly snapshot = (): ConversationState => this.current;

  private set(patch: Partial<ConversationState>): void {
    this.current = { ...this.current, ...patch };
    for (const l of [...this.listeners]) l();
  }

  shownTurns(): readonly Turn[] {
    return this.current.turns.slice(-SHOWN_TURNS);
  }

  /** Starts a clip, or finishes the running one. */
  async toggleRecording(): Promise<void> {
    const phase = this.current.clipPhase;
    if (phase === "recording") return this.finishRecording();
    if (phase === "opening") return;
    this.dropClip();
    const epoch = this.epoch;
    this.set({ clipPhase: "opening", error: null, level: 0 });
    try {
      const rec = await this.deps.record({ onLevel: (level) => this.recording === rec && this.set({ level }) });
      if (epoch !== this.epoch || this.current.clipPhase !== "opening") {
        rec.cancel();
        return;
      }
      this.recording = rec;
      this.set({ clipPhase: "recording" });
    } catch (e) {
      if (epoch === this.epoch) this.set({ clipPhase: "idle", error: errorText(e) });
    }
  }

  private finishRecording(): void {
    const rec = this.recording;
    this.recording = null;
    const clip = rec?.stop() ?? null;
    this.set({ clipPhase: clip ? "ready" : "idle", clip, level: 0 });
  }

  /** "Отмена": the running recording is thrown away. */
  cancelRecording(): void {
    const rec = this.recording;
    this.recording = null;
    rec?.cancel();
    if (this.current.clipPhase === "recording" || this.current.clipPhase === "opening") this.set({ clipPhase: "idle", level: 0 });
  }

  /** "Удалить": the finished clip is dropped. */
  dropClip(): void {
    const clip = this.current.clip;
    if (!clip) return;
    this.deps.release?.(clip.url);
    this.set({ clip: null, clipPhase: "idle" });
  }

  /** Sends the text, with the finished clip when there is one; ignored while an answer is awaited. */
  async send(text: string): Promise<boolean> {
    const body = text.trim();
    const clip = this.current.clip;
    if (this.current.waiting || (!body && !clip)) return false;
    this.away = false;
    this.deps.hush();
    const user: UserTurn = { id: this.deps.id(), role: "user", text: body, at: this.deps.now(), ...(clip ? { url: clip.url } : {}) };
    const turns = [...this.current.turns, user];
    const epoch = this.epoch;
    this.set({ turns, waiting: true, live: "", error: null, clip: null, clipPhase: this.current.clipPhase === "ready" ? "idle" : this.current.clipPhase });
    try {
      const r = await this.deps.turn({
        text: body,
        audioB64: clip?.base64 ?? "",
        format: clip ? "wav" : "",
        turns,
        onText: (live) => {
          if (this.away) this.deps.hush();
          else if (epoch === this.epoch) this.set({ live });
        },
      });
      if (this.away) this.deps.hush();
      if (r.creditsCharged > 0 || r.tokensCharged !== null) {
        this.deps.onSpend({ tokens: r.tokensCharged, kopecks: r.creditsCharged, free: false, tokensIn: 0, tokensOut: 0 });
      }
      const answer: AssistantTurn = {
        id: this.deps.id(),
        role: "assistant",
        text: r.text,
        job: r.job,
        audio: r.audio,
        hasPcm: r.pcmBytes > 0,
        kopecks: r.creditsCharged,
        broken: !r.done,
        firstAudioMs: r.firstAudioMs,
        totalMs: r.totalMs,
        at: this.deps.now(),
      };
      if (epoch !== this.epoch) return false;
      this.set({ turns: [...this.current.turns, answer], waiting: false, live: "" });
      return true;
    } catch (e) {
      if (epoch === this.epoch) this.set({ waiting: false, live: "", error: errorText(e) });
      return false;
    }
  }

  /** "сохранить в проект": the answer's own audio, else the kept sound of its job. */
  async save(turnId: string): Promise<void> {
    const turn = this.current.turns.find((x): x is AssistantTurn => x.id === turnId && x.role === "assistant");
    if (!turn || turn.saved || this.current.saving.includes(turnId)) return;
    this.set({ saving: [...this.current.saving, turnId], error: null });
    try {
      const ref = turn.audio ?? (await this.deps.save(turn.job));
      const url = await this.deps.playable(ref);
      this.patchTurn(turnId, { saved: ref, savedUrl: url });
    } catch (e) {
      this.set({ error: errorText(e) });
    } finally {
      this.set({ saving: this.current.saving.filter((x) => x !== turnId) });
    }
  }

  private patchTurn(id: string, fields: Partial<AssistantTurn>): void {
    this.set({ turns: this.current.turns.map((x) => (x.id === id && x.role === "assistant" ? { ...x, ...fields } : x)) });
  }

  /** "Стоп". */
  hush(): void {
    this.deps.hush();
  }

  /** "Очистить историю": the sound stops and the context starts afresh. */
  clear(): void {
    this.deps.hush();
    this.epoch += 1;
    this.releaseTurns();
    this.set({ turns: [], waiting: false, live: "", error: null });
  }

  /** Leaving the mode: playback stops and a running clip is thrown away. */
  leave(): void {
    this.away = true;
    this.deps.hush();
    this.cancelRecording();
  }

  /** Back in the mode. */
  enter(): void {
    this.away = false;
  }

  private releaseTurns(): void {
    for (const x of this.current.turns) if (x.role === "user" && x.url) this.deps.release?.(x.url);
  }
}
