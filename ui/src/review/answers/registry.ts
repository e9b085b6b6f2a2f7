// The registry entries of received items as the screens read them: one
// shape per entry whatever the stored record held.
import { isRec, recOf, type Rec } from "../model/fields";

export interface RegFile {
  name: string;
  path: string;
  size: number;
  sha256: string;
  role: string;
  item_id: string | null;
  group_id: string | null;
}

export interface RegItem {
  local: string;
  files: RegFile[];
  layout: Rec | null;
  expired: boolean;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const optStr = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

function regFile(raw: unknown): RegFile {
  const f = recOf(raw);
  return {
    name: str(f.name),
    path: str(f.path),
    size: typeof f.size === "number" && f.size >= 0 ? f.size : 0,
    sha256: str(f.sha256).toLowerCase(),
    role: str(f.role),
    item_id: optStr(f.item_id),
    group_id: optStr(f.group_id),
  };
}

/** The entry under `key` ("v:" or "a:" and the item id), or null when there is none. */
export function regItem(registry: Rec, key: string): RegItem | null {
  const raw = registry[key];
  if (!isRec(raw)) return null;
  return {
    local: str(raw.local),
    files: Array.isArray(raw.files) ? raw.files.map(regFile) : [],
    layout: isRec(raw.layout) ? raw.layout : null,
    expired: raw.server_expired === true,
  };
}
