// What the audio device section shows: the system's device lists, how a
// stored choice resolves against them, the gain typed in, and the level
// meter's arithmetic.
import { audioChoiceOf, type AudioChoice } from "../../core/model/audioChoice";

export interface DeviceEntry {
  id: string;
  label: string;
}

export interface DeviceLists {
  inputs: DeviceEntry[];
  outputs: DeviceEntry[];
  /** Whether any device has a name (access was granted). */
  labeled: boolean;
}

export const NO_DEVICES: DeviceLists = { inputs: [], outputs: [], labeled: false };

type Devices = Pick<MediaDevices, "enumerateDevices"> | undefined;

/** The inputs and outputs, "communications" left out; empty when the system cannot list them. */
export async function readDevices(devices: Devices): Promise<DeviceLists> {
  if (!devices || typeof devices.enumerateDevices !== "function") return NO_DEVICES;
  let all: MediaDeviceInfo[];
  try {
    all = await devices.enumerateDevices();
  } catch {
    return NO_DEVICES;
  }
  const of = (kind: MediaDeviceKind) =>
    all.filter((d) => d.kind === kind && d.deviceId !== "communications").map((d) => ({ id: d.deviceId, label: d.label ?? "" }));
  return { inputs: of("audioinput"), outputs: of("audiooutput"), labeled: all.some((d) => !!d.label) };
}

export type Resolved =
  | { state: "system" }
  | { state: "ok"; device: DeviceEntry }
  | { state: "byName"; device: DeviceEntry }
  | { state: "missing"; stored: AudioChoice };

export function resolveChoice(stored: unknown, list: readonly DeviceEntry[]): Resolved {
  const choice = audioChoiceOf(stored);
  if (!choice) return { state: "system" };
  const byId = choice.id ? list.find((d) => d.id === choice.id) : undefined;
  if (byId) return { state: "ok", device: byId };
  const byName = choice.label ? list.find((d) => d.label === choice.label) : undefined;
  if (byName) return { state: "byName", device: byName };
  return { state: "missing", stored: choice };
}

/** The device the resolved choice uses, or null for the system's default. */
export const resolvedDevice = (r: Resolved): DeviceEntry | null => (r.state === "ok" || r.state === "byName" ? r.device : null);

/** A typed gain as stored: whole decibels 0 … 20; what is no number is 0. */
export function typedGain(v: unknown): number {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v.replace(",", ".")) : NaN;
  return Number.isFinite(n) ? Math.min(20, Math.max(0, Math.round(n))) : 0;
}

export const CLIP_SHOW_MS = 1500;
export const PEAK_HOLD_MS = 900;

/** The largest absolute sample. */
export function peakOf(samples: ArrayLike<number>): number {
  let peak = 0;
  for (let i = 0; i < samples.length; i++) peak = Math.max(peak, Math.abs(samples[i]!));
  return peak;
}

/** Whether a raw peak clips once the gain is applied. */
export const clipsAt = (peak: number, db: number): boolean => peak * 10 ** (db / 20) >= 1;

/** The clip warning shows while the last clip is less than 1.5 s old. */
export const clipShown = (lastClipAt: number, now: number): boolean => now - lastClipAt < CLIP_SHOW_MS;

/** The RMS in dBFS, −60 for silence, mapped from −60 … 0 dB onto 0 … 1. */
export function levelOf(samples: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i]! * samples[i]!;
  const rms = samples.length > 0 ? Math.sqrt(sum / samples.length) : 0;
  const db = rms > 0 ? Math.max(-60, 20 * Math.log10(rms)) : -60;
  return Math.min(1, Math.max(0, (db + 60) / 60));
}

/** The held peak: it jumps up to the level, and follows it down once 900 ms passed since it was set. */
export interface PeakHold {
  value: number;
  at: number;
}

export function holdPeak(held: PeakHold, level: number, now: number): PeakHold {
  if (level >= held.value) return { value: level, at: now };
  // Once the hold ran out the marker follows the level until it rises again.
  return now - held.at >= PEAK_HOLD_MS ? { value: level, at: held.at } : held;
}
