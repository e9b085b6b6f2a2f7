// Typed calls of the Blender bridge, of the add-on file beside the program,
// and of the background Blender that previews .blend files.
import { invoke } from "../bridge";

export interface BridgeReply {
  ok?: boolean;
  message?: string;
  result?: unknown;
  [key: string]: unknown;
}

/** The failure of a bridge call: kind "closed", "timeout", "io" or "protocol". */
export interface BridgeFailure {
  kind: string;
  message: string;
}

export interface AddonSource {
  bytes: number;
  path: string;
  version: string | null;
}

/** The answer of blend_status; the texts are empty when nothing was found. */
export interface BlenderStatus {
  found: boolean;
  path: string;
  source: string;
  version: string;
}

export const blenderApi = {
  bridgeCall: (port: number, type: string, params: Record<string, unknown>) => invoke<BridgeReply>("blender_bridge_call", { port, type, params }),
  addonSource: () => invoke<AddonSource>("blender_addon_source"),
  blendPreview: (path: string) => invoke<{ path: string; cached?: boolean }>("blend_preview", { path }),
  blendStatus: () => invoke<BlenderStatus>("blend_status"),
  blendSetPath: (path: string | null) => invoke<void>("blend_set_path", { path }),
};
