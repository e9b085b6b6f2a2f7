// Runnable commands of the editor's alternative layout. The editor registers
// them under "ae" action ids; one capture-phase key listener on the window
// runs the first registered, matching and enabled one.
import type { KeyLike } from "./combo";
import { hotkeyMatches } from "./bindings";
import { actionsOfArea } from "./table";

export interface AeCommand {
  run: (e?: KeyboardEvent) => void;
  enabled?: () => boolean;
  checked?: () => boolean;
  /** Why the command is disabled, shown with its menu item. */
  reason?: () => string;
}

/**
 * The element a registration belongs to (its page). Several pages may be
 * mounted at once, some out of sight: an id runs the latest registration
 * whose element is shown, and an unknown element (null) counts as shown.
 */
export type AeOwner = () => Element | null;

interface Entry {
  cmd: AeCommand;
  owner: AeOwner | undefined;
}

// Every registration of an id, oldest first; a later one shadows an earlier one while shown.
const commands = new Map<string, Entry[]>();
const listeners = new Set<(version: number) => void>();
let version = 0;
let pointer = { x: -1, y: -1 };
let installed = false;

function changed(): void {
  version += 1;
  for (const listener of listeners) {
    try {
      listener(version);
    } catch {
      // One broken listener must not keep the others from hearing.
    }
  }
}

/** Whether an owner's element is in sight; an unknown one counts as shown. */
export function aeOwnerShown(owner: AeOwner | undefined): boolean {
  const el = owner?.() ?? null;
  if (!el) return true;
  if (!el.isConnected || el.closest("[hidden], [inert]")) return false;
  const check = (el as Element & { checkVisibility?: () => boolean }).checkVisibility;
  return typeof check === "function" ? check.call(el) : true;
}

function current(id: string): AeCommand | undefined {
  const list = commands.get(id);
  if (!list) return undefined;
  for (let i = list.length - 1; i >= 0; i -= 1) if (aeOwnerShown(list[i]!.owner)) return list[i]!.cmd;
  return undefined;
}

/** Returns a function that removes exactly the entries registered here; an earlier registration of an id comes back. */
export function registerAeCommands(entries: Readonly<Record<string, AeCommand>>, owner?: AeOwner): () => void {
  const mine: [string, Entry][] = Object.entries(entries).map(([id, cmd]) => [id, { cmd, owner }]);
  for (const [id, entry] of mine) commands.set(id, [...(commands.get(id) ?? []), entry]);
  changed();
  let done = false;
  return () => {
    if (done) return;
    done = true;
    for (const [id, entry] of mine) {
      const rest = (commands.get(id) ?? []).filter((e) => e !== entry);
      if (rest.length) commands.set(id, rest);
      else commands.delete(id);
    }
    changed();
  };
}

export function aeCommand(id: string): AeCommand | undefined {
  return current(id);
}

export function aeRegistryVersion(): number {
  return version;
}

export function subscribeAeRegistry(listener: (version: number) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function aeCommandEnabled(id: string): boolean {
  const cmd = current(id);
  if (!cmd) return false;
  try {
    return cmd.enabled ? cmd.enabled() : true;
  } catch {
    return false;
  }
}

export function aeCommandChecked(id: string): boolean {
  const cmd = current(id);
  try {
    return cmd?.checked ? cmd.checked() : false;
  } catch {
    return false;
  }
}

export function aeCommandReason(id: string): string {
  try {
    return current(id)?.reason?.() ?? "";
  } catch {
    return "";
  }
}

export function lastPointer(): { x: number; y: number } {
  return { ...pointer };
}

const TEXT_INPUTS = new Set(["text", "search", "email", "url", "password", "number", "tel", ""]);

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.closest("[contenteditable=''], [contenteditable='true']")) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUTS.has(target.type.toLowerCase());
  return false;
}

/** The id of the command the event would run, or null. */
export function aeCommandFor(e: KeyLike): string | null {
  if (commands.size === 0) return null;
  for (const action of actionsOfArea("ae")) {
    if (!commands.has(action.id) || !hotkeyMatches(e, action.id)) continue;
    if (aeCommandEnabled(action.id)) return action.id;
  }
  return null;
}

function onKeyDown(e: KeyboardEvent): void {
  if (commands.size === 0 || isEditableTarget(e.target)) return;
  const id = aeCommandFor(e);
  if (id === null) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  current(id)?.run(e);
}

function onPointerMove(e: PointerEvent | MouseEvent): void {
  pointer = { x: e.clientX, y: e.clientY };
}

/** Installed once at start; later calls do nothing. */
export function installAeKeyListener(target: Window = window): void {
  if (installed) return;
  installed = true;
  target.addEventListener("keydown", onKeyDown, { capture: true });
  target.addEventListener("pointermove", onPointerMove, { capture: true });
  target.addEventListener("mousemove", onPointerMove, { capture: true });
}
