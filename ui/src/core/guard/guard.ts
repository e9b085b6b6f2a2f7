// Keeps the document safe around the store: the device lock, changes made
// on disk from outside, the regular mirror push, going back to a snapshot,
// and the ways the program ends.
import { invoke, listen, type Unlisten } from "../bridge";
import type { Rec } from "../model/types";
import { messageOf } from "../native/errors";
import { shellApi } from "../native/shell";
import { guardApi, mirrorApi, storageApi, type DeviceLock } from "../native/storage";
import type { AppStore } from "../store/appStore";
import { observable, type Observable } from "../store/observable";
import { t } from "../texts";

export const LOCK_TOUCH_MS = 60_000;
export const MIRROR_PUSH_MS = 600_000;
export const EXIT_PUSH_MS = 4_000;

export type GuardDialog =
  | { kind: "foreign-lock"; lock: DeviceLock; unknown: boolean }
  | { kind: "external-change" };

export type ExitQuestion =
  | { kind: "generations"; count: number; answer: (close: boolean) => void }
  | { kind: "save-failed"; why: string; answer: (quit: boolean) => void };

export interface GuardState {
  dialog: GuardDialog | null;
  exit: ExitQuestion | null;
}

export interface GuardOptions {
  /** Generations still running; none until the assistant exists. */
  runningGenerations?: () => number;
  quit?: () => Promise<void>;
  hideWindow?: () => Promise<void>;
}

export interface Guard extends Observable<GuardState> {
  start(): Promise<void>;
  stop(): void;
  answerForeignLock(choice: "anyway" | "read-only"): void;
  answerExternalChange(choice: "keep" | "reload"): Promise<void>;
  closeRequested(tray: boolean): boolean;
  exitFlow(): Promise<void>;
  sessionEnding(): Promise<void>;
}

const mirrorFolder = (store: AppStore): string | null => {
  const settings = store.getState().data?.settings as Rec | undefined;
  const folder = settings?.syncFolderPath;
  return settings?.syncEnabled === true && typeof folder === "string" && folder !== "" ? folder : null;
};

const within = (p: Promise<unknown>, ms: number): Promise<void> =>
  new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    p.catch(() => undefined).finally(() => {
      clearTimeout(timer);
      resolve();
    });
  });

export function createGuard(store: AppStore, options: GuardOptions = {}): Guard {
  const state = observable<GuardState>({ dialog: null, exit: null });
  const generations = options.runningGenerations ?? (() => 0);
  const quit = options.quit ?? (() => shellApi.quitApp());
  const hide = options.hideWindow ?? (() => invoke<void>("plugin:window|hide"));
  let lockTimer: ReturnType<typeof setInterval> | null = null;
  let mirrorTimer: ReturnType<typeof setInterval> | null = null;
  let stopped = false;
  // Each start gets its own epoch, so a late answer of a stopped start is dropped.
  let epoch = 0;
  let exiting = false;
  const unlisteners: Unlisten[] = [];

  const keepLock = () => {
    if (lockTimer || stopped) return;
    const touch = () => void guardApi.touchDeviceLock().catch(() => undefined);
    touch();
    lockTimer = setInterval(touch, LOCK_TOUCH_MS);
  };

  const checkOutside = async () => {
    if (stopped || state.getState().dialog || store.getState().loadError) return;
    let changed = false;
    try {
      changed = await guardApi.checkExternalChange();
    } catch {
      return;
    }
    if (changed && !state.getState().dialog) state.setState({ dialog: { kind: "external-change" } });
  };
  const onVisible = () => {
    if (document.visibilityState === "visible") void checkOutside();
  };
  const onFocus = () => void checkOutside();

  const ask = <A>(make: (answer: (v: A) => void) => ExitQuestion): Promise<A> =>
    new Promise((resolve) => {
      state.setState({
        exit: make((v) => {
          state.setState({ exit: null });
          resolve(v);
        }),
      });
    });

  const guard: Guard = {
    ...state,
    async start() {
      stopped = false;
      const mine = ++epoch;
      const gone = () => stopped || mine !== epoch;
      window.addEventListener("focus", onFocus);
      document.addEventListener("visibilitychange", onVisible);
      mirrorTimer = setInterval(() => {
        const folder = mirrorFolder(store);
        if (folder) void mirrorApi.push(folder).catch(() => undefined);
      }, MIRROR_PUSH_MS);
      for (const [name, run] of [
        ["tray-exit-requested", () => void guard.exitFlow()],
        ["session-ending", () => void guard.sessionEnding()],
      ] as const) {
        listen(name, run).then(
          (off) => (gone() ? off() : unlisteners.push(off)),
          () => undefined,
        );
      }
      let lock: DeviceLock | null;
      try {
        lock = await guardApi.checkForeignLock();
      } catch {
        // Not knowing who holds the folder is no permission to take it.
        lock = { device: t("boot.unknown_device"), updatedAt: "", pid: 0 };
        if (!gone()) state.setState({ dialog: { kind: "foreign-lock", lock, unknown: true } });
        return;
      }
      if (gone()) return;
      if (lock) state.setState({ dialog: { kind: "foreign-lock", lock, unknown: false } });
      else keepLock();
    },
    stop() {
      stopped = true;
      if (lockTimer) clearInterval(lockTimer);
      if (mirrorTimer) clearInterval(mirrorTimer);
      lockTimer = mirrorTimer = null;
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
      for (const off of unlisteners.splice(0)) off();
    },
    answerForeignLock(choice) {
      if (choice === "anyway") keepLock();
      else store.getState().setReadOnly(true);
      state.setState({ dialog: null });
    },
    async answerExternalChange(choice) {
      state.setState({ dialog: null });
      if (choice === "keep") await guardApi.ackExternalChange().catch(() => undefined);
      else await store.getState().load();
    },
    closeRequested(tray) {
      const mode = (store.getState().data?.settings as Rec | undefined)?.appMode;
      if (mode === "manage" && tray) {
        void store
          .getState()
          .flush()
          .catch(() => undefined)
          .then(() => hide())
          .catch(() => undefined);
      } else {
        void guard.exitFlow();
      }
      return true;
    },
    async exitFlow() {
      if (exiting) return;
      exiting = true;
      try {
        const count = generations();
        if (count > 0) {
          const close = await ask<boolean>((answer) => ({ kind: "generations", count, answer }));
          if (!close) return;
        }
        try {
          await store.getState().flush();
        } catch (e) {
          const go = await ask<boolean>((answer) => ({ kind: "save-failed", why: messageOf(e), answer }));
          if (!go) return;
        }
        const folder = mirrorFolder(store);
        if (folder) await within(mirrorApi.push(folder), EXIT_PUSH_MS);
        await quit();
      } finally {
        exiting = false;
      }
    },
    async sessionEnding() {
      await store
        .getState()
        .flush()
        .catch(() => undefined);
    },
  };
  return guard;
}

/** The stamp of an unreadable copy: UTC time, ":" and "." made "-", 19 characters. */
export const unreadableStamp = (now: Date = new Date()): string =>
  now.toISOString().replace(/[:.]/g, "-").slice(0, 19);

/**
 * Goes back to a daily snapshot. The unreadable file is copied aside first
 * and only replaced once that copy exists; when anything fails it stays
 * where it was.
 */
export async function restoreSnapshot(store: AppStore, filename: string, now: Date = new Date()): Promise<void> {
  const text = await storageApi.readBackup(filename).catch((e: unknown) => {
    // The native side says this one in English: the snapshot is no UTF-8 text.
    throw messageOf(e) === "stream did not contain valid UTF-8" ? new Error(t("store.not_utf8")) : e;
  });
  if (typeof text !== "string" || text.trim() === "") throw new Error(t("boot.snap_empty"));
  await storageApi.hubBackupOnce(`unreadable-${unreadableStamp(now)}`);
  await storageApi.writeKestrixJson(text);
  await store.getState().load();
}

export const SNAPSHOT_NAME = /^\d{4}-\d{2}-\d{2}\.json$/;
