// Loads the models of a scene once per media id, one load per id at a time,
// keeps them while the area lives and frees those that left.
import { useEffect, useRef, useState } from "react";
import { libraryPathForRow } from "../../core/media/refs";
import type { Rec } from "../../core/model/types";
import { blenderApi, messageOf } from "../../core/native";
import { t } from "../../core/texts";
import { isBlend } from "./modelFormats";
import { disposeObject, LoadFailure, loadModelFile, type LoadedModel } from "./modelLoad";
import type { SceneModel } from "./scene";

export interface Loading {
  mediaId: string;
  text: string;
  cancel: () => void;
}

export interface Failure {
  mediaId: string;
  text: string;
  detail: string;
}

export interface Asking {
  mediaId: string;
  text: string;
  answer: (choice: "here" | "blender" | "cancel") => void;
}

const fileName = (path: string): string => path.split(/[\\/]/).pop() ?? path;



/** A .blend is shown through the GLB a background Blender makes of it. */
async function viewablePath(row: Rec, path: string, onBlend: () => void): Promise<string> {
  if (!isBlend(path)) return path;
  onBlend();
  try {
    return (await blenderApi.blendPreview(path)).path;
  } catch (e) {
    const text = messageOf(e);
    if (text.includes("BLENDER_NOT_FOUND")) throw new LoadFailure(t("d3.blend_no_blender"));
    throw new LoadFailure(t("d3.blend_failed", { v0: String(row.name ?? fileName(path)) }), text);
  }
}

export interface SceneModels {
  loaded: ReadonlyMap<string, LoadedModel>;
  paths: ReadonlyMap<string, string>;
  loading: Loading | null;
  asking: Asking | null;
  failure: Failure | null;
  dismiss(): void;
  /** Bumped whenever a model arrives, for the automatic fit. */
  arrivedAt: number;
}

export function useSceneModels(
  objects: readonly SceneModel[],
  rows: (id: string) => Rec | undefined,
  drop: (mediaId: string) => void,
  sendToBlender: (mediaId: string, path: string) => void,
): SceneModels {
  const [loaded, setLoaded] = useState<ReadonlyMap<string, LoadedModel>>(new Map());
  const [paths, setPaths] = useState<ReadonlyMap<string, string>>(new Map());
  const [loading, setLoading] = useState<Loading | null>(null);
  const [asking, setAsking] = useState<Asking | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [arrivedAt, setArrivedAt] = useState(0);
  const busy = useRef(new Set<string>());
  const held = useRef(new Map<string, LoadedModel>());

  useEffect(() => {
    const wanted = new Set(objects.map((o) => o.mediaId));
    let freed = false;
    for (const [id, model] of held.current) {
      if (wanted.has(id)) continue;
      disposeObject(model.object);
      held.current.delete(id);
      freed = true;
    }
    if (freed) setLoaded(new Map(held.current));
    const next = objects.find((o) => !held.current.has(o.mediaId) && !busy.current.has(o.mediaId));
    if (!next || busy.current.size > 0) return;
    void load(next);
  });

  useEffect(
    () => () => {
      for (const model of held.current.values()) disposeObject(model.object);
      held.current.clear();
    },
    [],
  );

  async function load(model: SceneModel): Promise<void> {
    const id = model.mediaId;
    busy.current.add(id);
    const abort = new AbortController();
    const fail = (text: string, detail = "") => {
      setFailure({ mediaId: id, text, detail });
      drop(id);
    };
    setLoading({ mediaId: id, text: t("d3.reading", { v0: model.name }), cancel: () => abort.abort() });
    try {
      const row = rows(id);
      if (!row) throw new LoadFailure(t("d3.load_failed", { v0: model.name }), "no media row");
      const source = await libraryPathForRow(row);
      setPaths((p) => new Map(p).set(id, source));
      const path = await viewablePath(row, source, () => setLoading((l) => l && { ...l, text: t("d3.blend_reading") }));
      const result = await loadModelFile(path, abort.signal);
      if (abort.signal.aborted) throw new DOMException("cancelled", "AbortError");
      const verdict = result.summary.verdict;
      if (!verdict.open) {
        disposeObject(result.object);
        fail(verdict.why);
        return;
      }
      if (verdict.ask) {
        setLoading(null);
        const choice = await new Promise<"here" | "blender" | "cancel">((answer) => setAsking({ mediaId: id, text: verdict.why, answer }));
        setAsking(null);
        if (choice !== "here") {
          disposeObject(result.object);
          drop(id);
          if (choice === "blender") sendToBlender(id, source);
          return;
        }
      }
      held.current.set(id, result);
      setLoaded(new Map(held.current));
      setArrivedAt(Date.now());
    } catch (e) {
      if (abort.signal.aborted) drop(id);
      else if (e instanceof LoadFailure) fail(e.message, e.detail);
      else fail(t("d3.load_failed", { v0: model.name }), messageOf(e));
    } finally {
      busy.current.delete(id);
      setLoading(null);
    }
  }

  return { loaded, paths, loading, asking, failure, dismiss: () => setFailure(null), arrivedAt };
}
