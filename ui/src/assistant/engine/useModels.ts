// The card's view of the catalogue, the tools and the downloads: read when
// shown, after every install or removal and on "qn-models-changed".
import { useCallback, useEffect, useState } from "react";
import { downloads, onDownloads, type DownloadEntry } from "../../core/downloads";
import { catalogue, MODELS_CHANGED, toolsStatus, type CatalogueModel, type ToolState } from "./installs";

export function useCatalogue(): { models: CatalogueModel[] | null; tools: ToolState[]; reload(): void } {
  const [models, setModels] = useState<CatalogueModel[] | null>(null);
  const [tools, setTools] = useState<ToolState[]>([]);
  const reload = useCallback(() => {
    void catalogue().then(setModels);
    void toolsStatus().then(setTools);
  }, []);
  useEffect(() => {
    reload();
    window.addEventListener(MODELS_CHANGED, reload);
    return () => window.removeEventListener(MODELS_CHANGED, reload);
  }, [reload]);
  return { models, tools, reload };
}

export function useDownloads(): DownloadEntry[] {
  const [list, setList] = useState<DownloadEntry[]>(downloads);
  useEffect(() => onDownloads(() => setList(downloads())), []);
  return list;
}
