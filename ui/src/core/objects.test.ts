import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "./model/normalize";
import { isAreaEnabled, openObjectCard } from "./objects";

describe("ways into objects", () => {
  const doc = normalizeDocument({ schemaVersion: 19, tasks: [{ id: "t" }], settings: { workspacesEnabled: { canvas: false } } });

  it("tells an area switched off or unknown", () => {
    expect([isAreaEnabled(doc, "notes"), isAreaEnabled(doc, "canvas"), isAreaEnabled(doc, "nowhere")]).toEqual([true, false, false]);
  });

  it("asks the manage area for an existing card only", () => {
    const heard = vi.fn();
    window.addEventListener("qn-open-object", heard);
    const next = openObjectCard({ ...doc, workspaces: { ...doc.workspaces, active: "notes" } }, "task", "t");
    expect(next?.workspaces.active).toBe("manage");
    expect((heard.mock.calls[0]![0] as CustomEvent).detail).toEqual({ kind: "task", objectId: "t" });
    expect(openObjectCard(doc, "task", "gone")).toBeNull();
    expect(openObjectCard(doc, "page", "t")).toBeNull();
    window.removeEventListener("qn-open-object", heard);
  });
});
