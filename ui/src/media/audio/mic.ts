// Microphone capture for the recorders: the saved device, its gain in dB
// (looked up by device id, then by label) and the gain processor.
import { audioChoiceOf } from "../../core/model/audioChoice";
import { desktopApi } from "../../core/native/desktop";
import { appStore } from "../../core/store/appStore";
import { MIC_GAIN_MODULE } from "./modules";
import { createNode } from "./worklets";

export type MicGainMap = Record<string, { db?: unknown; label?: unknown } | undefined>;

const clampDb = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? Math.min(20, Math.max(0, Math.round(v))) : 0);

/** A device's dB: by id ("default" when none), then by label; 0 when unknown. */
export function micDbOf(map: unknown, deviceId: string | null | undefined, label?: string | null): number {
  if (!map || typeof map !== "object") return 0;
  const m = map as MicGainMap;
  const byId = m[deviceId || "default"];
  if (byId && typeof byId === "object") return clampDb(byId.db);
  if (label) for (const e of Object.values(m)) if (e && typeof e === "object" && e.label === label) return clampDb(e.db);
  return 0;
}

/** The map with a device's dB stored as {db, label}, or its entry removed at 0. */
export function withMicDb(map: unknown, deviceId: string | null | undefined, label: string, db: number): Record<string, { db: number; label: string }> {
  const next = { ...((map && typeof map === "object" ? map : {}) as Record<string, { db: number; label: string }>) };
  const id = deviceId || "default";
  const v = clampDb(db);
  if (v === 0) delete next[id];
  else next[id] = { db: v, label };
  return next;
}

/** Capture constraints: "voice" cleans the signal, with automatic gain only when no gain is set. */
export function micConstraints(processing: "raw" | "voice", deviceId: string | null, db: number): MediaTrackConstraints {
  const voice = processing === "voice";
  return {
    ...(deviceId ? { deviceId: { exact: deviceId } } : {}),
    echoCancellation: voice,
    noiseSuppression: voice,
    autoGainControl: voice && db === 0,
  };
}

export interface MicCapture {
  stream: MediaStream;
  source: MediaStreamAudioSourceNode;
  node: AudioWorkletNode | null;
  db: number;
  deviceId: string | null;
  setDb(db: number): void;
  close(): void;
}

function savedInput(): { deviceId: string | null; label: string | null } {
  const choice = audioChoiceOf((appStore.getState().data?.settings as { audioIn?: unknown } | undefined)?.audioIn);
  return { deviceId: choice?.id || null, label: choice?.label || null };
}

/** The microphone, with the native side told a recorder is asking (it refuses requests nobody announced). */
export async function openMic(constraints: MediaStreamConstraints): Promise<MediaStream> {
  await desktopApi.micAsk(true).catch(() => undefined);
  try {
    return await navigator.mediaDevices.getUserMedia(constraints);
  } finally {
    void desktopApi.micAsk(false).catch(() => undefined);
  }
}

export async function captureMic(ctx: AudioContext, o: { processing: "raw" | "voice"; deviceId?: string | null; live?: boolean; db?: number }): Promise<MicCapture> {
  const saved = savedInput();
  const deviceId = o.deviceId !== undefined ? o.deviceId : saved.deviceId;
  const settings = appStore.getState().data?.settings as { micGain?: unknown } | undefined;
  let db = o.db !== undefined ? clampDb(o.db) : micDbOf(settings?.micGain, deviceId, o.deviceId !== undefined ? null : saved.label);
  const stream = await openMic({ audio: micConstraints(o.processing, deviceId, db) });
  const source = ctx.createMediaStreamSource(stream);
  let node: AudioWorkletNode | null = null;
  try {
    if (o.live || db > 0) {
      node = await createNode(ctx, MIC_GAIN_MODULE, "qn-mic-gain", { numberOfInputs: 1, numberOfOutputs: 1, channelCountMode: "explicit", processorOptions: { db } });
      source.connect(node);
    }
  } catch (e) {
    for (const tr of stream.getTracks()) tr.stop();
    throw e;
  }
  return {
    stream,
    source,
    node,
    get db() {
      return db;
    },
    deviceId,
    setDb(next) {
      db = clampDb(next);
      node?.port.postMessage({ db });
    },
    close() {
      try {
        source.disconnect();
        node?.disconnect();
      } finally {
        for (const tr of stream.getTracks()) tr.stop();
      }
    },
  };
}
