// Desktop notifications of the page. Permission is asked once per run; every
// failure is silent, since a notification is a courtesy the window repeats.
import { invoke, listen } from "../../core/bridge";

export const ACTION_EVENT = "notification://action-performed";
const MAX_ID = 2_147_483_647;

/** The framework takes whole 32-bit ids: small integers stay, anything else is hashed. */
export function notificationId(id: unknown): number {
  if (typeof id === "number" && Number.isInteger(id) && Math.abs(id) <= MAX_ID) return id;
  const text = String(id);
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h) || 1;
}

let permission: Promise<boolean> | null = null;

async function askPermission(): Promise<boolean> {
  if (await invoke<boolean>("plugin:notification|is_permission_granted", {})) return true;
  return (await invoke<string>("plugin:notification|request_permission", {})) === "granted";
}

function granted(): Promise<boolean> {
  permission ??= askPermission().catch(() => false);
  return permission;
}

export async function sendNotification(id: unknown, title: string, body: string): Promise<void> {
  try {
    if (!(await granted())) return;
    await invoke<void>("plugin:notification|notify", { options: { id: notificationId(id), title, body } });
  } catch {
    // A desktop without a notification server simply shows nothing.
  }
}

export interface Registration {
  unregister(): void;
}

export function onNotificationAction(handler: (action: { id: number }) => void): Registration {
  let stop: (() => void) | null = null;
  let gone = false;
  void listen<{ id?: unknown } | null>(ACTION_EVENT, (event) => {
    const id = event.payload && typeof event.payload.id === "number" ? event.payload.id : null;
    if (id !== null) handler({ id });
  })
    .then((un) => {
      if (gone) un();
      else stop = un;
    })
    .catch(() => null);
  return {
    unregister() {
      gone = true;
      stop?.();
    },
  };
}

export async function showMainWindow(): Promise<void> {
  try {
    await invoke<void>("plugin:window|show", {});
    await invoke<void>("plugin:window|set_focus", {});
  } catch {
    // The window may already be in front, or the desktop refuses focus stealing.
  }
}

/** Tests start each case with a fresh question. */
export function resetNotificationPermission(): void {
  permission = null;
}
