// Opens the transfer panel on "qn-open-settings" {cat: "storage/transfer"}
// and the collect dialog of a unit on "qn-open-collect" {unitId}.
import { useEffect, useState } from "react";
import type { AppStore } from "../../core/store/appStore";
import { t } from "../../core/texts";
import { Modal } from "../../frame/notices";
import { BringInSection } from "./BringInSection";
import { CollectDialog } from "./CollectDialog";
import { ExportSection } from "./ExportSection";
import "./transfer.css";

export const TRANSFER_PLACE = "storage/transfer";
export const OPEN_COLLECT_EVENT = "qn-open-collect";

export function TransferHost({ store, storageRoot, app }: { store: AppStore; storageRoot: string; app: string }) {
  const [open, setOpen] = useState(false);
  const [collectOf, setCollectOf] = useState<string | null>(null);
  useEffect(() => {
    const onSettings = (e: Event) => {
      if ((e as CustomEvent<{ cat?: unknown }>).detail?.cat === TRANSFER_PLACE) setOpen(true);
    };
    const onCollect = (e: Event) => {
      const id = (e as CustomEvent<{ unitId?: unknown }>).detail?.unitId;
      if (typeof id === "string" && id !== "") setCollectOf(id);
    };
    window.addEventListener("qn-open-settings", onSettings);
    window.addEventListener(OPEN_COLLECT_EVENT, onCollect);
    return () => {
      window.removeEventListener("qn-open-settings", onSettings);
      window.removeEventListener(OPEN_COLLECT_EVENT, onCollect);
    };
  }, []);
  return (
    <>
      {open && (
        <Modal title={t("xfer.title")} width={620} onClose={() => setOpen(false)}>
          <div className="qn-xfer" data-transfer-panel>
            <ExportSection store={store} app={app} />
            <BringInSection store={store} storageRoot={storageRoot} />
          </div>
        </Modal>
      )}
      {collectOf && <CollectDialog store={store} unitId={collectOf} onClose={() => setCollectOf(null)} />}
    </>
  );
}
