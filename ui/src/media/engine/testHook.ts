// End-to-end tests reach the bridge's operations and the engine's extra
// read-backs here, only in automation mode.
import { flushActionLog } from "../../core/actionlog";
import { isAutomation } from "../../core/bridge";
import { currentNotice } from "../../frame/notices/notice";
import * as bridge from "./bridge";
import { packFrame } from "./compiledFrame";
import { wireEngineNotices } from "./notices";

export function exposeEngineForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  wireEngineNotices();
  const extra = () => bridge.engineHandle() as unknown as { comp_size?: () => Uint32Array; comp_read_raw?: () => Float32Array } | null;
  (window.__qnTest as unknown as Record<string, unknown>).engine = {
    ...bridge,
    packFrame,
    flushActionLog,
    notice: () => currentNotice()?.text ?? null,
    compSize: () => Array.from(extra()?.comp_size?.() ?? []),
    compReadRaw: () => Array.from(extra()?.comp_read_raw?.() ?? []),
  };
}
