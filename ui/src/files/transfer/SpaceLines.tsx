// The end of a weighing: the free space (red when too little), what was not
// found, and the refusal to start without room.
import { t, translate } from "../../core/texts";
import { sizeText } from "./exportWork";

export function SpaceLines({ free, enough, missing, missingKey }: { free: number | null; enough: boolean; missing: readonly string[]; missingKey: string }) {
  return (
    <>
      <div className={enough ? "qn-xfer__hint" : "qn-xfer__bad"}>{translate("xfer.free", { v0: free === null ? t("xfer.free_unknown") : sizeText(free) })}</div>
      {missing.length > 0 && <div className="qn-xfer__warn">{translate(missingKey, { v0: missing.join(", ") })}</div>}
      {!enough && <div className="qn-xfer__bad">{t("xfer.no_space")}</div>}
    </>
  );
}
