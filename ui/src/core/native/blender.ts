// Typed calls of the Blender bridge and of the background Blender that
// previews .blend files.
import { invoke } from "../bridge";

export interface BridgeReply {
  ok?: boolean;
  message?: string;
  result?: unknown;
  [key: string]: unknown;
}

export const blenderApi = {
  bridgeCall: (port: number, type: string, params: Record<string, unknown>) => invoke<BridgeReply>("blender_bridge_call", { port, type, params }),
  blendPreview: (path: string) => invoke<{ path: string; cached?: boolean }>("blend_preview", { path }),
};
