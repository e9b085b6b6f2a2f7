// The two window modes that reshape the whole window: the small always-on-top
// reference window of the canvas and the small assistant window. Every window
// call is guarded: without the window interface the modes only flip the flags.
import { useSyncExternalStore } from "react";
import * as win from "../../core/window";
import type { Position, Size } from "../../core/window";

export interface WindowModes {
  refMode: boolean;
  assistantFold: boolean;
}

export const REF_DEFAULT: Size = { width: 520, height: 420 };
export const REF_MIN: Size = { width: 220, height: 160 };
export const NORMAL_MIN: Size = { width: 1100, height: 700 };
export const FOLD_SIZE: Size = { width: 460, height: 640 };

type Listener = (modes: WindowModes) => void;

let modes: WindowModes = { refMode: false, assistantFold: false };
const listeners = new Set<Listener>();

let refSaved: { size: Size | undefined; position: Position | undefined; maximized: boolean } | null = null;
let lastRefSize: Size | null = null;
let foldSaved: { size: Size; position: Position } | null = null;

async function safe<T>(call: () => Promise<T>): Promise<T | undefined> {
  try {
    return await call();
  } catch {
    return undefined;
  }
}

function set(next: Partial<WindowModes>): void {
  modes = { ...modes, ...next };
  for (const listener of [...listeners]) listener(modes);
}

export function windowModes(): WindowModes {
  return modes;
}

export function subscribeWindowModes(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The modes as React state; the record is replaced on every change. */
export function useWindowModes(): WindowModes {
  return useSyncExternalStore(subscribeWindowModes, windowModes);
}

/** Outer size and position read back in physical pixels, turned into logical ones. */
async function logicalRect(): Promise<{ size: Size | undefined; position: Position | undefined }> {
  const [size, position, scale] = await Promise.all([safe(win.outerSize), safe(win.outerPosition), safe(win.scaleFactor)]);
  const k = typeof scale === "number" && scale > 0 ? scale : 1;
  return {
    size: size ? { width: size.width / k, height: size.height / k } : undefined,
    position: position ? { x: position.x / k, y: position.y / k } : undefined,
  };
}

export async function enterReferenceMode(): Promise<void> {
  if (modes.refMode) return;
  set({ refMode: true });
  const rect = await logicalRect();
  const maximized = (await safe(win.isMaximized)) === true;
  refSaved = { ...rect, maximized };
  if (maximized) await safe(win.unmaximize);
  await safe(() => win.setAlwaysOnTop(true));
  await safe(() => win.setMinSize(REF_MIN));
  await safe(() => win.setSize(lastRefSize ?? REF_DEFAULT));
}

export async function leaveReferenceMode(): Promise<void> {
  if (!modes.refMode) return;
  set({ refMode: false });
  const { size } = await logicalRect();
  if (size) lastRefSize = size;
  await safe(() => win.setAlwaysOnTop(false));
  await safe(() => win.setMinSize(NORMAL_MIN));
  const saved = refSaved;
  refSaved = null;
  if (!saved) return;
  if (saved.maximized) {
    await safe(win.maximize);
    return;
  }
  const { size: before, position } = saved;
  if (before) await safe(() => win.setSize(before));
  if (position) await safe(() => win.setPosition(position));
}

export function toggleReferenceMode(): Promise<void> {
  return modes.refMode ? leaveReferenceMode() : enterReferenceMode();
}

/** A separate always-on-top switch for the reference view, without resizing. */
export async function setReferencePinned(on: boolean): Promise<void> {
  await safe(() => win.setAlwaysOnTop(on));
}

/** Where the small window goes: its bottom-right corner on the big window's. */
export function foldPosition(size: Size, position: Position): Position {
  return {
    x: Math.max(0, Math.round(position.x + size.width - FOLD_SIZE.width)),
    y: Math.max(0, Math.round(position.y + size.height - FOLD_SIZE.height)),
  };
}

export async function foldAssistant(): Promise<void> {
  if (modes.assistantFold) return;
  set({ assistantFold: true });
  const { size, position } = await logicalRect();
  foldSaved = size && position ? { size, position } : null;
  await safe(() => win.setAlwaysOnTop(true));
  await safe(() => win.setSize(FOLD_SIZE));
  if (size && position) {
    const target = foldPosition(size, position);
    await safe(() => win.setPosition(target));
  }
}

export async function unfoldAssistant(): Promise<void> {
  if (!modes.assistantFold) return;
  set({ assistantFold: false });
  await safe(() => win.setAlwaysOnTop(false));
  const saved = foldSaved;
  foldSaved = null;
  if (saved) {
    await safe(() => win.setSize(saved.size));
    await safe(() => win.setPosition(saved.position));
  }
  await safe(win.maximize);
}

export function toggleAssistantFold(): Promise<void> {
  return modes.assistantFold ? unfoldAssistant() : foldAssistant();
}

/** Maximizing the small assistant window leaves the mode (without restoring the old rectangle). */
export async function noteWindowResized(): Promise<void> {
  if (!modes.assistantFold) return;
  if ((await safe(win.isMaximized)) !== true) return;
  foldSaved = null;
  set({ assistantFold: false });
  await safe(() => win.setAlwaysOnTop(false));
}

/** Forgets every remembered rectangle; for tests. */
export function resetWindowModes(): void {
  modes = { refMode: false, assistantFold: false };
  refSaved = null;
  lastRefSize = null;
  foldSaved = null;
  for (const listener of [...listeners]) listener(modes);
}
