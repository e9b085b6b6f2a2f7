// The program's identity as the native side reports it.
import { invoke } from "./bridge";

export const appVersion = (): Promise<string> => invoke<string>("plugin:app|version");
export const appName = (): Promise<string> => invoke<string>("plugin:app|name");
export const appIdentifier = (): Promise<string> => invoke<string>("plugin:app|identifier");
