// Typed calls of the update commands and of the self-updater: the offer the
// self-updater can install, the program's own manifest, the release notes,
// and check, download (with its events) and install of the signed package.
import { invoke, listen } from "../bridge";

export interface UpdateOffer {
  version: string;
  notes: string;
  url: string;
}

export interface UpdateInfo {
  version: string;
  url: string;
  notes: string;
}

export interface ReleaseNote {
  version: string;
  notes: string;
  notes_en: string;
  released_at: number;
}

/** What the self-updater's check found. */
export interface UpdaterUpdate {
  version: string;
  currentVersion: string;
  body: string;
}

export type UpdaterEvent =
  | { event: "Started"; data: { contentLength: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const updatesApi = {
  /** Null when the self-updater has nothing newer for this system; errors are codes ("net:…", "http:…"). */
  offer: (current: string) => invoke<UpdateOffer | null>("update_offer", { current }),
  /** Null when nothing is newer; an empty url: a newer version for another system only. */
  check: (current: string) => invoke<UpdateInfo | null>("update_check", { current }),
  releaseNotes: (from: string, to: string) => invoke<ReleaseNote[]>("release_notes", { from, to }),
};

let nextChannel = 1;

// One listener per call, named by the call's channel, ended with the call.
async function withEvents(op: string, onEvent?: (event: UpdaterEvent) => void): Promise<void> {
  const channel = nextChannel++;
  const unlisten = onEvent
    ? await listen<UpdaterEvent>(`updater-download-${channel}`, (e) => onEvent(e.payload))
    : () => {};
  try {
    await invoke<null>(`plugin:updater|${op}`, { channel });
  } finally {
    unlisten();
  }
}

export const updaterApi = {
  check: () => invoke<UpdaterUpdate | null>("plugin:updater|check"),
  /** Downloads and verifies the package the last check found. */
  download: (onEvent?: (event: UpdaterEvent) => void) => withEvents("download", onEvent),
  /** Installs the verified package; the program then restarts into it. */
  install: () => invoke<null>("plugin:updater|install"),
  downloadAndInstall: (onEvent?: (event: UpdaterEvent) => void) => withEvents("download_and_install", onEvent),
};
