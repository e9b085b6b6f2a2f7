// Typed calls of the account key and the service host. The key goes to the
// native side once, in account_key_save, and never comes back: the answers
// tell only what the service said of it. Key commands fail with the review
// error {http, code, message, data}; the host commands with a Russian sentence.
import { invoke } from "../bridge";
import { reviewError } from "./review";

/** What checking a key with the profile call told. */
export type KeyCheck =
  | { state: "signed_in"; name: string; email: string | null; code: string }
  | { state: "refused"; http: number; code: string }
  | { state: "offline"; code: string }
  | { state: "unchecked"; http: number; code: string }
  | { state: "none" };

export type KeySaved = KeyCheck & { stored: boolean };

export interface ServiceHost {
  /** The host requests use now. */
  host: string;
  source: "env" | "file" | "build";
  /** The host kept in service.json, "" for none. */
  chosen: string;
  build: string;
}

async function call<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(cmd, args);
  } catch (e) {
    throw reviewError(e);
  }
}

export const accountApi = {
  /** Checks the key with the service and keeps it unless the service refused it. */
  save: (key: string) => call<KeySaved>("account_key_save", { key }),
  /** Checks the stored key again; {state: "none"} without one. */
  check: () => call<KeyCheck>("account_key_check"),
  present: async () => (await call<{ present: boolean }>("account_key_state")).present === true,
  remove: () => call<null>("account_key_remove"),
};

export const serviceHostApi = {
  get: () => invoke<ServiceHost>("service_host_get"),
  /** Null or "" goes back to the build's host. */
  set: (host: string | null) => invoke<ServiceHost>("service_host_set", { host }),
};
