// What is open on screen and what the open areas let the assistant do:
// one registry the areas publish into while they are mounted. A removal
// takes back only what its own publication put there, so a newer value
// published under the same key by another part stays.
import { useEffect } from "react";
import type { Rec } from "../core/model/types";
import { tellAll } from "./listeners";

/** How a picture is kept: the model that made it names its file; a quiet saver leaves saying why it could not to its caller. */
export interface PictureSaveHow {
  model?: string;
  quiet?: boolean;
}

export interface NotesOps {
  openId: string | null;
  append(pageId: string, text: string): boolean;
  replace(pageId: string, text: string): boolean;
  exportTo(pageId: string | null, format: string, source?: { text: string; title?: string }): Promise<unknown>;
  create(title: string, text: string): unknown;
}

export interface ManageOps {
  addTask(fields: Rec): string | null;
  addProject(fields: Rec): string | null;
  patchTask(id: string, fields: Rec): boolean;
}

export interface AssistantContext {
  area?: string;
  notes?: NotesOps;
  noteTitle?: string;
  clipName?: string;
  manage?: ManageOps;
  gen?: unknown;
  /** The open board's name; null when it has none. The hooks below are null on a read-only board. */
  canvasName?: string | null;
  genCompose?: ((spec: Rec) => Promise<unknown>) | null;
  genPlace?: ((src: string) => Promise<boolean>) | null;
  genSavePic?: ((src: string, how?: PictureSaveHow) => Promise<string | null>) | null;
  /** The picture composition the "to canvas" tool calls: {ok, what[], error?}. */
  compose?: ((spec: Rec) => Promise<{ ok: boolean; what?: string[]; error?: string }>) | null;
  /** The id of the task, note, project or unit the active tab shows: where generated results are kept. */
  workObject?: string;
}

/** Fields to publish; an undefined one publishes nothing. */
export type ContextFields = { [K in keyof AssistantContext]?: AssistantContext[K] | undefined };

let context: Readonly<AssistantContext> = {};
const listeners = new Set<(ctx: Readonly<AssistantContext>) => void>();

const tell = (): void => tellAll(listeners, context);

/** Merges the fields in; the returned function removes exactly these keys again, where they still hold these values. */
export function publish(fields: ContextFields): () => void {
  const mine = Object.entries(fields).filter(([, v]) => v !== undefined) as [keyof AssistantContext, unknown][];
  context = { ...context, ...Object.fromEntries(mine) };
  tell();
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    const next: Record<string, unknown> = { ...context };
    let changed = false;
    for (const [key, value] of mine) {
      if (next[key] !== value) continue;
      delete next[key];
      changed = true;
    }
    if (!changed) return;
    context = next as AssistantContext;
    tell();
  };
}

export const current = (): Readonly<AssistantContext> => context;

export function subscribe(listener: (ctx: Readonly<AssistantContext>) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Publishes while the component is mounted, again on every change of `deps`. */
export function usePublish(fields: () => ContextFields, deps: readonly unknown[]): void {
  // The fields are built from `deps`; the caller names what they depend on.
  useEffect(() => publish(fields()), deps);
}
