// Brush and eraser take the board's painting slot.
import { setBoardSlots } from "../board/slots";
import { brushGesture } from "./brush";
import { eraserGesture } from "./eraser";

export function installPainting(): void {
  setBoardSlots({ paint: (host, tool, p) => (tool === "brush" ? brushGesture(host, p) : eraserGesture(host, p)) });
}
