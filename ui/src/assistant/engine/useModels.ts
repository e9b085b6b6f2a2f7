// The card's view of the catalogue, the tools and the downloads: read when
// shown, after every install or removal and on "qn-models-changed".
import { useCallback, useEffect, useState } from "react";
import { downloads, onDownloads, type DownloadEntry } from "../../core/downloads";
import { catalogue, MODELS_CHANGED, toolsStatus, type CatalogueModel, type ToolState } from "./installs";

/** `listedAt`: when the request that gave `models` was sent (ms since the epoch). */
export function useCatalogue(): { models: CatalogueModel[] | null; listedAt: number; tools: ToolState[]; reload(): void } {
  const [listed, setListed] = useState<{ models: CatalogueModel[] | null; at: number }>({ models: null, at: 0 });
  const [tools, setTools] = useState<ToolState[]>([]);
  const reload = useCallback(() => {
    const asked = Date.now();
    void catalogue().then((models) => setListed({ models, at: asked }));
    void toolsStatus().then(setTools);
  }, []);
  useEffect(() => {
    reload();
    window.addEventListener(MODELS_CHANGED, reload);
    return () => window.removeEventListener(MODELS_CHANGED, reload);
  }, [reload]);
  return { models: listed.models, listedAt: listed.at, tools, reload };
}

export function useDownloads(): DownloadEntry[] {
  const [list, setList] = useState<DownloadEntry[]>(downloads);
  useEffect(() => onDownloads(() => setList(downloads())), []);
  return list;
}
