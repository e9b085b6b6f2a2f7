// Dragging a row by its grip within its stage group, shared by the
// estimate and the forecast: on drop the places held by that group's rows
// are refilled in the group's new order.
import { useRef, type DragEvent } from "react";
import { t } from "../../core/texts";
import { playBlip } from "../../frame";
import { moveBefore, refillGroup } from "./moneyModel";

export function useGroupDrag(allIds: readonly string[], onOrder: (ids: string[]) => void) {
  const drag = useRef<{ id: string; group: readonly string[] } | null>(null);
  const grip = (id: string, group: readonly string[]) => ({
    draggable: true,
    title: t("est.drag_row"),
    onDragStart: (e: DragEvent) => {
      drag.current = { id, group };
      e.dataTransfer.effectAllowed = "move";
      e.dataTransfer.setData("text/plain", id);
      playBlip("up");
    },
    onDragEnd: () => void (drag.current = null),
  });
  const target = (id: string, group: readonly string[]) => ({
    onDragOver: (e: DragEvent) => {
      if (drag.current?.group === group) e.preventDefault();
    },
    onDrop: (e: DragEvent) => {
      const from = drag.current;
      drag.current = null;
      if (!from || from.group !== group || from.id === id) return;
      e.preventDefault();
      const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
      const rest = group.filter((x) => x !== from.id);
      const beforeId = e.clientY > box.top + box.height / 2 ? (rest[rest.indexOf(id) + 1] ?? null) : id;
      playBlip("down");
      onOrder(refillGroup(allIds, new Set(group), moveBefore(group, from.id, beforeId)));
    },
  });
  return { grip, target };
}
