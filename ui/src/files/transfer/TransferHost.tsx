// Opens the collect dialog of a unit on "qn-open-collect" {unitId}; the
// transfer panel itself lives in the settings window.
import { useEffect, useState } from "react";
import type { AppStore } from "../../core/store/appStore";
import { CollectDialog } from "./CollectDialog";
import "./transfer.css";

export const OPEN_COLLECT_EVENT = "qn-open-collect";

export function TransferHost({ store }: { store: AppStore }) {
  const [collectOf, setCollectOf] = useState<string | null>(null);
  useEffect(() => {
    const onCollect = (e: Event) => {
      const id = (e as CustomEvent<{ unitId?: unknown }>).detail?.unitId;
      if (typeof id === "string" && id !== "") setCollectOf(id);
    };
    window.addEventListener(OPEN_COLLECT_EVENT, onCollect);
    return () => window.removeEventListener(OPEN_COLLECT_EVENT, onCollect);
  }, []);
  return collectOf ? <CollectDialog store={store} unitId={collectOf} onClose={() => setCollectOf(null)} /> : null;
}
