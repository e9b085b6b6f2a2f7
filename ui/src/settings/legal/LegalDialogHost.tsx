// Shows the first consent dialog in line.
import { useEffect, useState } from "react";
import { ModelLicenceDialog } from "./ModelLicenceDialog";
import { OfferDialog } from "./OfferDialog";
import { onConsentQueue, type ConsentRequest } from "./legalState";

export function LegalDialogHost() {
  const [first, setFirst] = useState<{ request: ConsentRequest; n: number } | null>(null);
  // Each request mounts its dialog afresh: nothing of the one before stays.
  useEffect(() => {
    let n = 0;
    return onConsentQueue((request) => setFirst(request ? { request, n: ++n } : null));
  }, []);
  if (!first) return null;
  const { request, n } = first;
  return request.kind === "offer" ? <OfferDialog key={n} /> : <ModelLicenceDialog key={n} models={request.models} />;
}
