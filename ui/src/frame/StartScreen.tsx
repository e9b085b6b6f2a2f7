// The first screen: shows that the page, the bridge and the native side
// answer each other, and nothing more.
import { useEffect, useState } from "react";
import { appVersion } from "../core/app";
import { t } from "../core/texts";
import "./StartScreen.css";

type Link =
  | { state: "checking" }
  | { state: "connected"; version: string }
  | { state: "offline" };

export function StartScreen() {
  const [link, setLink] = useState<Link>({ state: "checking" });

  useEffect(() => {
    let live = true;
    appVersion().then(
      (version) => {
        if (live) setLink({ state: "connected", version });
      },
      (e: unknown) => {
        console.warn("no answer from the native side", e);
        if (live) setLink({ state: "offline" });
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const version =
    link.state === "connected" ? link.version : link.state === "offline" ? t("start.version_unknown") : "…";
  const status =
    link.state === "connected"
      ? t("start.status_connected")
      : link.state === "offline"
        ? t("start.status_offline")
        : t("start.status_checking");

  return (
    <main className="start">
      <h1 className="start__name">{t("app.name")}</h1>
      <p className="start__version">
        {t("start.version")} <span className="start__version-value">{version}</span>
      </p>
      <p className="start__status" data-state={link.state} role="status">
        <span className="start__dot" aria-hidden="true" />
        {status}
      </p>
    </main>
  );
}
