// The program's identity as the native side reports it.
import { invoke } from "./bridge";

export const appVersion = (): Promise<string> => invoke<string>("plugin:app|version");
export const appName = (): Promise<string> => invoke<string>("plugin:app|name");
export const appIdentifier = (): Promise<string> => invoke<string>("plugin:app|identifier");

/** The user's documents folder (the framework's base folder 6). */
export const documentsDir = (): Promise<string> => invoke<string>("plugin:path|resolve_directory", { directory: 6 });
