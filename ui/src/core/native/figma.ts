// Typed calls of the design-tool bridge: links on the loopback media server
// for files the design tool's plug-in fetches, a file read for the
// clipboard, and the plug-in's folder beside the program.
import { invoke } from "../bridge";

export const figmaApi = {
  /** One "http://localhost:<port>/media/<key>" link per path, in order. */
  shareMedia: (paths: string[]) => invoke<string[]>("figma_share_media", { paths }),
  /** The file in base64; refused above `limit` bytes (24 MiB when none). */
  readMedia: (path: string, limit?: number | null) =>
    invoke<string>("figma_read_media", { path, limit: limit ?? null }),
  /** Fails when the plug-in folder is not beside the program. */
  pluginDir: () => invoke<string>("figma_plugin_dir"),
};
