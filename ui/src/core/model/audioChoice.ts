// A stored audio device choice ({id, label}, or null for the system's
// default). Older documents held the id alone, or {deviceId, label}.
export interface AudioChoice {
  id: string;
  label: string;
}

export function audioChoiceOf(v: unknown): AudioChoice | null {
  if (typeof v === "string") return v && v !== "default" ? { id: v, label: "" } : null;
  if (!v || typeof v !== "object") return null;
  const r = v as { id?: unknown; deviceId?: unknown; label?: unknown };
  const id = typeof r.id === "string" ? r.id : typeof r.deviceId === "string" ? r.deviceId : "";
  const label = typeof r.label === "string" ? r.label : "";
  return id || label ? { id, label } : null;
}
