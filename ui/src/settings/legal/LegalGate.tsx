// Holds the application back until the consent state is known, shows the
// agreement while it is not accepted at its current edition, and asks again
// for consents whose edition changed.
import { useEffect, useState, type ReactNode } from "react";
import { loadSupportContacts } from "../../support";
import { AgreementScreen } from "./AgreementScreen";
import { ConsentReask } from "./ConsentReask";
import { LegalDialogHost } from "./LegalDialogHost";
import { legalCached, legalState, legalVersions, listenLegalSent, onLegalState } from "./legalState";

export function LegalGate({ children }: { children: ReactNode }) {
  const [state, setState] = useState(legalCached);
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let live = true;
    const stop = onLegalState((s) => live && setState(s));
    listenLegalSent();
    // The documents' links are made from the site's address at their first render: the screen waits for it.
    void Promise.all([legalState(), loadSupportContacts()]).then(([s]) => {
      if (!live) return;
      if (s) setState(s);
      setReady(true);
      void legalVersions();
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  if (!ready) return null;
  if (state && (state.needs_license || state.needs_transitional)) return <AgreementScreen state={state} />;
  const reask = state?.reask ?? [];
  return (
    <>
      {children}
      {reask.length > 0 ? <ConsentReask key={reask.join(" ")} docs={reask} /> : null}
      <LegalDialogHost />
    </>
  );
}
