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

const commands = new Map<string, AeCommand>();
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

/** Returns a function that removes exactly the entries registered here. */
export function registerAeCommands(entries: Readonly<Record<string, AeCommand>>): () => void {
  const mine = Object.entries(entries);
  for (const [id, cmd] of mine) commands.set(id, cmd);
  changed();
  return () => {
    let removed = false;
    for (const [id, cmd] of mine) {
      if (commands.get(id) === cmd) {
        commands.delete(id);
        removed = true;
      }
    }
    if (removed) changed();
  };
}

export function aeCommand(id: string): AeCommand | undefined {
  return commands.get(id);
}

export function aeRegistryVersion(): number {
  return version;
}

export function subscribeAeRegistry(listener: (version: number) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function aeCommandEnabled(id: string): boolean {
  const cmd = commands.get(id);
  if (!cmd) return false;
  try {
    return cmd.enabled ? cmd.enabled() : true;
  } catch {
    return false;
  }
}

export function aeCommandChecked(id: string): boolean {
  const cmd = commands.get(id);
  try {
    return cmd?.checked ? cmd.checked() : false;
  } catch {
    return false;
  }
}

export function aeCommandReason(id: string): string {
  try {
    return commands.get(id)?.reason?.() ?? "";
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
    if (!commands.has(action.id)) continue;
    if (!hotkeyMatches(e, action.id)) continue;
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
  commands.get(id)?.run(e);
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
