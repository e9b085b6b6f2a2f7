// The rules of the Blender pages: the bridge port as typed, the connection
// sequence, the facts shown once connected, the add-on's versions and the
// trust levels the add-on reports.
import type { Rec } from "../../core/model/types";
import type { AddonSource, BridgeReply } from "../../core/native/blender";

export const DEFAULT_BRIDGE_PORT = 9877;
export const DEFAULT_MCP_URL = "http://127.0.0.1:9876";

export const TRUST_LEVELS = ["inspect", "normal", "full"] as const;
export type TrustLevel = (typeof TRUST_LEVELS)[number];

export const isTrustLevel = (v: unknown): v is TrustLevel => typeof v === "string" && (TRUST_LEVELS as readonly string[]).includes(v);

/** A typed port clamped to 0 … 65535; empty or 0 is the default port. */
export function clampPort(typed: string): number {
  const n = Math.trunc(Number(typed.trim() === "" ? 0 : typed));
  if (!Number.isFinite(n)) return DEFAULT_BRIDGE_PORT;
  const clamped = Math.min(65535, Math.max(0, n));
  return clamped === 0 ? DEFAULT_BRIDGE_PORT : clamped;
}

/** The document's assistant.bridge and assistant.mcp, read with their defaults. */
export function bridgeSettings(assistant: unknown): { port: number; on: boolean; mcpUrl: string; mcpOn: boolean } {
  const a = (assistant && typeof assistant === "object" ? assistant : {}) as Rec;
  const bridge = (a.bridge && typeof a.bridge === "object" ? a.bridge : {}) as Rec;
  const mcp = (a.mcp && typeof a.mcp === "object" ? a.mcp : {}) as Rec;
  const port = typeof bridge.port === "number" && Number.isInteger(bridge.port) && bridge.port >= 1 && bridge.port <= 65535 ? bridge.port : DEFAULT_BRIDGE_PORT;
  const url = typeof mcp.url === "string" && mcp.url.trim() !== "" ? mcp.url.slice(0, 200) : DEFAULT_MCP_URL;
  return { port, on: bridge.on === true, mcpUrl: url, mcpOn: mcp.on === true };
}

/** Dot-separated numbers compared one by one, missing parts 0: whether `a` is lower than `b`. */
export function versionLower(a: string, b: string): boolean {
  const pa = a.split(".").map((x) => Number.parseInt(x, 10) || 0);
  const pb = b.split(".").map((x) => Number.parseInt(x, 10) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x < y;
  }
  return false;
}

/** The file name at the end of a path of either kind of separator. */
export const lastSegment = (path: string): string => path.split(/[\\/]/).filter((s) => s !== "").pop() ?? "";

export interface BridgeInfo {
  blender_version?: string;
  addon_version?: string;
  blend_file?: string;
  trust?: string;
  journal?: string;
  caps_missing?: string[];
  [key: string]: unknown;
}

export type BridgeState =
  | { status: "off" }
  | { status: "busy" }
  | { status: "ok"; info: BridgeInfo }
  | { status: "err"; error: string; kind: string };

export interface BridgeDeps {
  call: (port: number, type: string, params: Record<string, unknown>) => Promise<BridgeReply>;
  addonSource: () => Promise<AddonSource | null>;
  appVersion: () => Promise<string>;
}

const failureOf = (e: unknown): { error: string; kind: string } => {
  const rec = (e && typeof e === "object" ? e : {}) as Rec;
  const message = typeof rec.message === "string" && rec.message ? rec.message : typeof e === "string" && e ? e : "мост недоступен";
  return { error: message, kind: typeof rec.kind === "string" ? rec.kind : "io" };
};

/** "get_bridge_info", then "app_home" with the add-on file's path (its failure ignored). */
export async function connectBridge(port: number, deps: BridgeDeps, refused: string): Promise<BridgeState> {
  let reply: BridgeReply;
  try {
    reply = await deps.call(port, "get_bridge_info", {});
  } catch (e) {
    return { status: "err", ...failureOf(e) };
  }
  if (reply.ok !== true) return { status: "err", error: (typeof reply.message === "string" && reply.message) || refused, kind: "protocol" };
  const source = await deps.addonSource().catch(() => null);
  if (source?.path) {
    const app = await deps.appVersion().catch(() => "");
    await deps.call(port, "app_home", { addon_source: source.path, app_version: app }).catch(() => undefined);
  }
  const info = (reply.result && typeof reply.result === "object" ? reply.result : {}) as BridgeInfo;
  return { status: "ok", info };
}
