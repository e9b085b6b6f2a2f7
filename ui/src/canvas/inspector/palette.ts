// The palette of the paint fields, kept in the main document: the
// project's swatches for a project's canvas, otherwise the settings'.
import { appStore } from "../../core/store/appStore";
import { addSwatch, paletteOf } from "./paint";

type Doc = { settings?: Record<string, unknown>; projects?: { id: string; swatches?: unknown }[] };

export function readPalette(projectId: string | null): string[] {
  const d = appStore.getState().data as Doc | null;
  const project = projectId ? d?.projects?.find((p) => p.id === projectId) : undefined;
  return paletteOf(project ? project.swatches : d?.settings?.swatches);
}

function writePalette(projectId: string | null, list: string[]): void {
  const st = appStore.getState();
  const d = st.data as (Doc & Record<string, unknown>) | null;
  if (!d) return;
  const project = projectId ? d.projects?.find((p) => p.id === projectId) : undefined;
  if (project) st.persist({ ...d, projects: d.projects!.map((p) => (p.id === projectId ? { ...p, swatches: list } : p)) } as never);
  else st.persist({ ...d, settings: { ...(d.settings ?? {}), swatches: list } } as never);
}

export const rememberColour = (projectId: string | null, hex: string): void => writePalette(projectId, addSwatch(readPalette(projectId), hex));
export const forgetColour = (projectId: string | null, hex: string): void => writePalette(projectId, readPalette(projectId).filter((c) => c.toLowerCase() !== hex.toLowerCase()));
