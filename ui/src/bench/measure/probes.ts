// Parsers of the native probes' key=value texts.
import { machineApi } from "../../core/native/shell";

const lines = (text: string): string[] => text.split(/\r?\n/).filter((l) => l !== "");

/** Each line split at "=", only its first two pieces used; the first value of a key wins. */
function pairs(text: string): Map<string, string[]> {
  const map = new Map<string, string[]>();
  for (const line of lines(text)) {
    const [key, value = ""] = line.split("=");
    map.set(key!, [...(map.get(key!) ?? []), value]);
  }
  return map;
}

const num = (map: Map<string, string[]>, key: string): number | null => {
  const v = map.get(key)?.[0];
  if (v === undefined || v.trim() === "") return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

const asText = (value: unknown): string => (typeof value === "string" ? value : "");
const probe = (call: () => Promise<unknown>): Promise<string> => call().then(asText, () => "");

export interface Workset {
  totalMb: number | null;
  privateMb: number | null;
  procs: number | null;
  top: string[];
}

export function parseWorkset(text: string): Workset {
  const map = pairs(text);
  return {
    totalMb: num(map, "total_ws_mb"),
    privateMb: num(map, "total_private_mb"),
    procs: num(map, "procs"),
    top: lines(text).filter((l) => l.startsWith("proc=")),
  };
}

export interface SmiRow {
  name: string;
  usedMb: string;
  totalMb: string;
  tempC: string;
  clockMhz: string;
  clockMaxMhz: string;
  utilPct: string;
  powerW: string;
}

export interface GpuStat {
  mineMb: number | null;
  allMb: number | null;
  adapterMb: number | null;
  sharedMb: number | null;
  smi: SmiRow[];
  counterError?: string;
}

const SMI_FIELDS = ["name", "usedMb", "totalMb", "tempC", "clockMhz", "clockMaxMhz", "utilPct", "powerW"] as const;

export function parseGpuStat(text: string): GpuStat {
  const map = pairs(text);
  const smi = (map.get("smi") ?? []).map((row) => {
    const fields = row.split(",").map((f) => f.trim());
    return Object.fromEntries(SMI_FIELDS.map((k, i) => [k, fields[i] ?? ""])) as unknown as SmiRow;
  });
  const stat: GpuStat = {
    mineMb: num(map, "gpu_mine_mb"),
    allMb: num(map, "gpu_all_mb"),
    adapterMb: num(map, "adapter_dedicated_mb"),
    sharedMb: num(map, "gpu_mine_shared_mb"),
    smi,
  };
  const error = map.get("gpu_counter_error")?.[0];
  if (error !== undefined) stat.counterError = error;
  return stat;
}

export interface PowerStat {
  battery: boolean | null;
  onAc: boolean | null;
  percent: number | null;
  scheme: string | null;
}

export function parsePowerStat(text: string): PowerStat {
  const map = pairs(text);
  const flag = (key: string) => (map.has(key) ? map.get(key)![0] === "1" : null);
  return { battery: flag("battery_present"), onAc: flag("on_ac"), percent: num(map, "battery_percent"), scheme: map.get("scheme")?.[0] ?? null };
}

export const workset = async (): Promise<Workset> => parseWorkset(await probe(machineApi.benchWorkset));
export const gpuStat = async (): Promise<GpuStat> => parseGpuStat(await probe(machineApi.benchGpu));
export const powerStat = async (): Promise<PowerStat> => parsePowerStat(await probe(machineApi.benchPower));
export const machineText = (): Promise<string> => probe(machineApi.benchMachine);
