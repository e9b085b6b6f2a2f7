// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";
import { AreaDocButton, areaDocAccess, ROW_DOC_AREAS } from "./AreaDocButton";

const view = mountRoot();

describe("area document buttons", () => {
  it("hide a switched-off area, open the task's document and keep the click from the row", () => {
    const doc = normalizeDocument({ schemaVersion: 19, tasks: [{ id: "t", title: "Клип" }], settings: { workspacesEnabled: { canvas: false } } });
    const persist = vi.fn<(d: KestrixDocument) => void>();
    const row = vi.fn();
    const access = areaDocAccess(doc, () => doc, persist);
    view.render(
      <div onClick={row}>
        {ROW_DOC_AREAS.map((area) => (
          <AreaDocButton key={area} kind="task" objectId="t" area={area} access={access} />
        ))}
      </div>,
    );
    const shown = [...view.host.querySelectorAll<HTMLElement>("[data-area-doc]")];
    expect(shown.map((b) => b.dataset.areaDoc)).toEqual(["notes", "edit"]);
    expect(shown[1]!.title).toBe("Открыть монтаж этого объекта");
    act(() => shown[1]!.click());
    expect(row).not.toHaveBeenCalled();
    const next = persist.mock.calls[0]![0];
    expect(next.workspaces.active).toBe("edit");
    expect(next.tasks[0]!.tabs).toContainEqual(expect.objectContaining({ type: "edit", name: "Монтаж 1" }));
  });
});
