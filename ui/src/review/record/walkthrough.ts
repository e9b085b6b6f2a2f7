// One session's walkthrough recording from start to saved record: the
// question before recording over an existing one, a continuation that
// joins its sound onto the earlier file, the stop that imports the sound
// and its side tracks, the undo of the last part, the removal, and the MP4
// copy. One recording at a time; a second start while one runs is ignored.
import { logAction } from "../../core/actionlog";
import { getMediaPath, saveMediaFromFile } from "../../core/media/refs";
import { startToMp4 } from "../../core/native/jobs";
import { storageApi } from "../../core/native/storage";
import { translate } from "../../core/texts";
import { recordOf, setRecord, stripRecTimes } from "../model/ops";
import { normalizeRecord, type RecordSegment, type SideTrack, type WalkthroughRecord } from "../model/session";
import type { ReviewSession } from "../model/session";
import { pictureUrl } from "../session/media";
import { joinSound, measureSound, soundKind } from "./join";
import { startRecorder, type Recorder } from "./recorder";
import { emptyTracks, startSampler, type Sampler, type SamplerSources, type Tracks } from "./sampler";
import { playbackKit, pointerKit, viewKit, type Switch } from "./trackKits";

export type Phase = "idle" | "asking" | "preparing" | "recording" | "saving";

export interface WalkState {
  phase: Phase;
  key: string | null;
  paused: boolean;
  /** The record asked about: its length. */
  askDur: number;
  exportBusy: boolean;
}

export interface WalkDeps {
  session(): ReviewSession;
  /** The record key of the version shown. */
  key(): string;
  patch(fn: (s: ReviewSession) => ReviewSession): void;
  sources(): Omit<SamplerSources, "time" | "paused">;
  video(): HTMLMediaElement | null;
  level(): number;
  say(text: string): void;
  confirm(o: { title: string; message?: string; confirmLabel: string }): Promise<boolean>;
  now?: () => Date;
}

interface Earlier {
  record: WalkthroughRecord;
  bytes: Uint8Array;
  end: number;
}

const P = pointerKit();
const B = playbackKit();
const V = viewKit();

/** Minutes and two-digit seconds. */
export const mss = (sec: number): string => {
  const s = Math.max(0, Math.floor(sec + 1e-6));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

/** The UTC time as year-month-day-hour-minute-second joined by hyphens. */
export function fileStamp(d: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return [d.getUTCFullYear(), two(d.getUTCMonth() + 1), two(d.getUTCDate()), two(d.getUTCHours()), two(d.getUTCMinutes()), two(d.getUTCSeconds())].join("-");
}

async function readBytes(src: string): Promise<Uint8Array> {
  const res = await fetch(await pictureUrl(src));
  if (!res.ok) throw new Error(`${res.status}`);
  return new Uint8Array(await res.arrayBuffer());
}

async function readTrack(t: SideTrack | undefined, stride: number): Promise<number[]> {
  if (!t) return [];
  const got: unknown = JSON.parse(new TextDecoder().decode(await readBytes(t.src)));
  return Array.isArray(got) && got.length % stride === 0 && got.every((x) => typeof x === "number") ? (got as number[]) : [];
}

async function importBytes(bytes: Uint8Array | string, name: string, type: string): Promise<string> {
  const part: BlobPart = typeof bytes === "string" ? bytes : (bytes.slice().buffer as ArrayBuffer);
  return saveMediaFromFile(new File([part], name, { type }));
}

/** The record as it was before its last part, with the parts before it. */
export function undoneRecord(r: WalkthroughRecord): { record: WalkthroughRecord; from: number } | null {
  const segs = r.segments ?? [];
  const last = segs.at(-1);
  if (segs.length < 2 || !last?.undo || typeof last.undo.src !== "string" || !last.undo.src) return null;
  const rest = segs.slice(0, -1);
  const back = normalizeRecord({ ...last.undo, ...(rest.length >= 2 ? { segments: rest } : {}) });
  return back ? { record: back, from: last.start_sec } : null;
}

/** The segments after a continuation: the earlier ones (one when it had none) and the new part. */
export function nextSegments(earlier: WalkthroughRecord, end: number, clock: number, at: string): RecordSegment[] {
  const { segments, ...undo } = earlier;
  const before: RecordSegment[] = segments && segments.length > 0 ? segments : [{ start_sec: 0, duration_sec: end, recorded_at: earlier.at, undo: null }];
  return [...before, { start_sec: end, duration_sec: Math.max(0, clock - end), recorded_at: at, undo }];
}

export function createWalkthrough(deps: WalkDeps) {
  let state: WalkState = { phase: "idle", key: null, paused: false, askDur: 0, exportBusy: false };
  const listeners = new Set<() => void>();
  const set = (patch: Partial<WalkState>) => {
    state = { ...state, ...patch };
    for (const l of [...listeners]) l();
  };
  let recorder: Recorder | null = null;
  let sampler: Sampler | null = null;
  let earlier: Earlier | null = null;
  let noVoice = false;
  const now = deps.now ?? (() => new Date());

  const fail = (key: string, v0: string) => {
    deps.say(translate(key, { v0 }));
    logAction("review", "warn", "rec.fail", { text: translate(key, { v0 }) });
  };

  async function begin(key: string, from: Earlier | null, base: Tracks = emptyTracks()): Promise<void> {
    set({ phase: "preparing", key });
    const started = await startRecorder({ video: deps.video(), level: deps.level(), startAt: from?.end ?? 0 });
    if (!started.ok) {
      set({ phase: "idle", key: null });
      return fail("rec.start_failed", started.reason);
    }
    recorder = started.recorder;
    earlier = from;
    noVoice = !recorder.hasVoice;
    const r = recorder;
    sampler = startSampler({ ...deps.sources(), time: () => r.elapsed(), paused: () => r.paused() }, base);
    deps.say(started.notes.join(" "));
    set({ phase: "recording", paused: false });
    logAction("review", "cmd", "rec.start", { key, continued: !!from });
  }

  async function earlierTracks(r: WalkthroughRecord): Promise<Tracks> {
    return {
      cursor: await readTrack(r.cursor, 4),
      video: await readTrack(r.video, 4),
      view: await readTrack(r.view, 7),
      bcursor: await readTrack(r.bcursor, 4),
      fx: [...((r.fx ?? []) as Switch[])],
    };
  }

  async function prepareContinuation(key: string): Promise<void> {
    const record = recordOf(deps.session(), key);
    if (!record) return;
    set({ phase: "preparing", key });
    deps.say(translate("rec.preparing"));
    let bytes: Uint8Array;
    try {
      bytes = await readBytes(record.src);
    } catch {
      set({ phase: "idle", key: null });
      return fail("rec.continue_failed", "rec:no_file");
    }
    const measured = measureSound(bytes);
    if (!measured.ok) {
      set({ phase: "idle", key: null });
      return fail("rec.continue_failed", measured.code);
    }
    let tracks: Tracks;
    try {
      tracks = await earlierTracks(record);
    } catch {
      set({ phase: "idle", key: null });
      return fail("rec.continue_failed", "rec:tracks");
    }
    await begin(key, { record, bytes, end: measured.value }, tracks);
  }

  async function sideFiles(t: Tracks, base: string) {
    const side = async (list: number[], count: number, min: number, ext: string): Promise<SideTrack | undefined> => {
      if (count < min) return undefined;
      const name = `${base}.${ext}`;
      return { src: await importBytes(JSON.stringify(list), name, "application/json"), name, n: count };
    };
    return {
      cursor: await side(t.cursor, P.count(t.cursor), 2, "cursor.json"),
      video: await side(t.video, B.count(t.video), 1, "video.json"),
      view: await side(t.view, V.count(t.view), 1, "view.json"),
      bcursor: await side(t.bcursor, P.count(t.bcursor), 2, "board.cursor.json"),
    };
  }

  async function save(blob: Blob, tracks: Tracks, clock: number, key: string): Promise<void> {
    const fresh = new Uint8Array(await blob.arrayBuffer());
    const at = now();
    let name = translate("rec.file_name", { v0: fileStamp(at) });
    if (soundKind(fresh) === "mp4") name = name.replace(/\.webm$/, ".m4a");
    const mime = soundKind(fresh) === "mp4" ? "audio/mp4" : "audio/webm";
    const base = name.replace(/\.(webm|m4a)$/, "");
    let sound: Uint8Array = fresh;
    const from = earlier;
    if (from) {
      const joined = joinSound(from.bytes, fresh);
      if (!joined.ok) {
        await importBytes(fresh, name, mime).catch(() => undefined);
        deps.patch((s) => stripRecTimes(s, key, from.end + 1e-6));
        logAction("review", "warn", "rec.join_failed", { code: joined.code });
        deps.say(translate("rec.join_failed"));
        return;
      }
      sound = joined.value;
    }
    let src: string;
    try {
      src = await importBytes(sound, name, mime);
    } catch {
      return fail("rec.save_failed", translate("rec.not_saved_file"));
    }
    const side = await sideFiles(tracks, base);
    const stamp = at.toISOString();
    const record = normalizeRecord({
      id: from?.record.id,
      src,
      name,
      dur: clock,
      size: sound.length,
      at: from ? from.record.at : stamp,
      ...side,
      ...(tracks.fx.length > 0 ? { fx: tracks.fx } : {}),
      ...(noVoice && (!from || from.record.noVoice) ? { noVoice: true } : {}),
      ...(from ? { segments: nextSegments(from.record, from.end, clock, stamp) } : {}),
    });
    if (!record) return fail("rec.save_failed", translate("rec.not_saved_file"));
    deps.patch((s) => setRecord(s, key, record));
    deps.say(translate("rec.saved", { v0: Math.max(1, Math.round(sound.length / 1024)) }));
    logAction("review", "cmd", "rec.saved", { key, dur: clock, bytes: sound.length });
  }

  return {
    state: () => state,
    subscribe(fn: () => void) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    /** The recording time now, while one runs for the key. */
    time: (): number | null => (recorder && state.phase === "recording" ? recorder.elapsed() : null),
    start(): void {
      if (state.phase !== "idle") return;
      const key = deps.key();
      const existing = recordOf(deps.session(), key);
      if (existing) return set({ phase: "asking", key, askDur: existing.dur });
      void begin(key, null);
    },
    async choose(choice: "continue" | "again" | "cancel"): Promise<void> {
      if (state.phase !== "asking" || !state.key) return;
      const key = state.key;
      if (choice === "cancel") return set({ phase: "idle", key: null });
      if (choice === "continue") return prepareContinuation(key);
      const ok = await deps.confirm({
        title: translate("rec.exists_a") + translate("rec.exists_dur", { v0: mss(state.askDur) }),
        message: translate("rec.replace"),
        confirmLabel: translate("rec.again"),
      });
      if (!ok) return set({ phase: "idle", key: null });
      deps.patch((s) => stripRecTimes(s, key, 0));
      await begin(key, null);
    },
    togglePause(): void {
      if (!recorder || state.phase !== "recording") return;
      if (recorder.paused()) recorder.resume();
      else recorder.pause();
      set({ paused: recorder.paused() });
    },
    setLevel: (level: number) => recorder?.setLevel(level),
    async stop(): Promise<void> {
      if (!recorder || !sampler || state.phase !== "recording" || !state.key) return;
      const key = state.key;
      const r = recorder;
      set({ phase: "saving" });
      deps.say(translate("rec.saving"));
      const clock = r.elapsed();
      const tracks = sampler.stop();
      sampler = null;
      recorder = null;
      try {
        const got = await r.stop();
        if (!got.ok) fail("rec.save_failed", got.reason);
        else await save(got.blob, tracks, clock, key);
      } catch (e) {
        fail("rec.save_failed", e instanceof Error ? e.message : String(e));
      } finally {
        earlier = null;
        set({ phase: "idle", key: null, paused: false });
      }
    },
    cancel(): void {
      sampler?.stop();
      recorder?.cancel();
      sampler = null;
      recorder = null;
      earlier = null;
      if (state.phase !== "idle") set({ phase: "idle", key: null, paused: false });
    },
    async undoLast(key: string): Promise<void> {
      const r = recordOf(deps.session(), key);
      const back = r && undoneRecord(r);
      if (!r || !back) return;
      const part = r.segments!.at(-1)!;
      const ok = await deps.confirm({ title: translate("rec.undo_q", { v0: mss(part.duration_sec) }), confirmLabel: translate("rec.undo") });
      if (!ok) return;
      deps.patch((s) => stripRecTimes(setRecord(s, key, back.record), key, back.from));
      deps.say(translate("rec.undone"));
    },
    remove(key: string): void {
      deps.patch((s) => stripRecTimes(setRecord(s, key, null), key, 0));
    },
    async exportMp4(key: string): Promise<void> {
      const r = recordOf(deps.session(), key);
      if (!r || state.exportBusy) return;
      set({ exportBusy: true });
      deps.say(translate("rec.mp4_making"));
      try {
        const dest = await storageApi.pickSaveFile(r.name.replace(/\.[^.]+$/, "") || translate("rec.mp4_default"), "mp4");
        if (!dest) return deps.say("");
        let path: string;
        try {
          path = await getMediaPath(r.src);
        } catch {
          return fail("rec.mp4_failed", translate("rec.no_record_file"));
        }
        const done = await startToMp4({ path, dest }, (ratio) => deps.say(translate("rec.mp4_progress", { v0: Math.round(ratio * 100) }))).promise;
        deps.say(translate("rec.mp4_done", { v0: done || dest }));
      } catch (e) {
        fail("rec.mp4_failed", e instanceof Error ? e.message : typeof e === "object" && e && "message" in e ? String((e as { message: unknown }).message) : String(e));
      } finally {
        set({ exportBusy: false });
      }
    },
  };
}

export type Walkthrough = ReturnType<typeof createWalkthrough>;
