// The generative expand panel on a picture or frame with margins to grow by.
import { useEffect, useState, type ReactNode } from "react";
import { availableProviders, FillPanel, genDefaults, genEffectiveOptions, installedGenModels, providerById, runGeneration, pictureTimeKey, type GenProvider } from "../../assistant";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import type { BoardEditor } from "../board/editor";
import { num } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { runClient } from "../runs/runner";
import { editorEditBoard } from "./NeuroHost";
import { hasExpand, readMargins } from "./expand";
import { expandJob, pageCanvasWork, runExpand, type ExpandDeps } from "./expandRun";

const TIMES_KEPT = 20;

function recordTime(providerId: string, box: { w: number; h: number }, ms: number): void {
  const p = providerById(providerId);
  if (!p) return;
  const e = genEffectiveOptions(genDefaults(p, "generate", box), {});
  const key = pictureTimeKey(p.id, e.width ?? 0, e.height ?? 0, e.count);
  const all = (getUiPrefs().genTimes ?? {}) as Record<string, number[]>;
  patchUiPrefs({ genTimes: { ...all, [key]: [...(all[key] ?? []), ms].slice(-TIMES_KEPT) } });
}

function pageDeps(): ExpandDeps {
  const client = runClient();
  return {
    draw: (item, items, w) => client.reader.draw(item, items, w / Math.max(1, num(item.w, w))),
    ...pageCanvasWork,
    generate: (a) => runGeneration(a),
    keep: (dataUrl, projectId) => client.keep(dataUrl, `expand:${client.newId()}`, "expand", projectId),
    abort: (job) => client.abort(job),
    say: (text, ok) => client.say(text, ok),
    addTime: recordTime,
    now: () => client.now(),
    newId: () => client.newId(),
  };
}

function useExpandProviders(): GenProvider[] | null {
  const [list, setList] = useState<GenProvider[] | null>(null);
  useEffect(() => {
    let live = true;
    void installedGenModels().then(({ installed }) => live && setList(availableProviders("expand", installed)));
    return () => {
      live = false;
    };
  }, []);
  return list;
}

function ExpandHost({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  const providers = useExpandProviders();
  if (!providers) return null;
  const deps = pageDeps();
  return (
    <FillPanel
      task="expand"
      providers={providers}
      box={{ w: Math.round(num(item.w, 0)), h: Math.round(num(item.h, 0)) }}
      run={({ providerId, prompt }) => runExpand(editorEditBoard(editor), deps, { targetId: item.id, providerId, prompt })}
      stop={() => void deps.abort(expandJob(item.id))}
      onOpenSettings={() => window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: { cat: null } }))}
    />
  );
}

/** The inspector's expand section: a picture or frame with a margin above 0. */
export function expandSlot(editor: BoardEditor, item: CanvasItem): ReactNode | null {
  if (editor.readOnly() || (item.type !== "img" && item.type !== "frame") || !hasExpand(readMargins(item.genExpand))) return null;
  return <ExpandHost key={item.id} editor={editor} item={item} />;
}
