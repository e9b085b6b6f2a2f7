// The help centre and the support page arrive in chunks of their own: the
// help centre with the first page asked for, the support page with the
// settings window (which fetches it together with its own chunk).
import { loadOnce, lazyPart } from "../core/loadOnce";
import { useHelpPage } from "./help/helpState";

const helpCentre = loadOnce(() => import("./help/HelpCentre").then((m) => m.HelpCentre));
const LoadedHelpCentre = lazyPart(helpCentre, "the help centre");

/** Fetches the help centre ahead of its first page. */
export const loadHelpCentre = (): Promise<void> => helpCentre().then(() => undefined);

export function HelpCentre() {
  const page = useHelpPage();
  // Once here it stays mounted, as before: closing it is its own state.
  if (page === null && helpCentre.loaded() === undefined) return null;
  return <LoadedHelpCentre />;
}

const supportSection = loadOnce(() => import("./window/SupportSection").then((m) => m.SupportSection));

/** Fetches the support page ahead of the window that shows it. */
export const loadSupportSection = (): Promise<void> => supportSection().then(() => undefined);
export const SupportSection = lazyPart(supportSection, "the support page");
