// A drag of the page's own items onto its own zones, carried by the pointer.
// WebKitGTK starts its system drag only after the web process's dragstart has
// come back, so a quick flick is let go before the drag exists and drops
// nowhere; pointer events arrive in order, however fast. The zones keep their
// drag-and-drop handlers: each move plays dragenter, dragover and dragleave
// to the element under the pointer with the carried data, and the release
// plays the drop where the last dragover was taken.

/** Past this many pixels from the press a press becomes a drag. */
export const PAGE_DRAG_THRESHOLD = 4;

export interface PageDragOptions {
  /** The types and texts the drag carries, read when the drag begins. */
  data: () => Record<string, string>;
  effectAllowed?: DataTransfer["effectAllowed"];
  /** The words shown beside the pointer while dragging. */
  label?: string;
  doc?: Document;
}

export interface PageDragState {
  /** The element the pointer is over, and whether its zone takes the data. */
  over: Element | null;
  taken: boolean;
}

function transferOf(data: Record<string, string>, effect: DataTransfer["effectAllowed"]): DataTransfer {
  const t = new DataTransfer();
  for (const [type, value] of Object.entries(data)) t.setData(type, value);
  try {
    t.effectAllowed = effect;
  } catch {
    // a transfer made by the page may refuse it; the zones read the types
  }
  return t;
}

/**
 * Follows a pressed primary button from `down`; past the threshold it drags the data,
 * and on release drops it where a zone took it. Returns what calls the drag off.
 */
export function startPageDrag(down: PointerEvent | MouseEvent, options: PageDragOptions): () => void {
  const doc = options.doc ?? document;
  const win = doc.defaultView ?? window;
  const x0 = down.clientX;
  const y0 = down.clientY;
  const pointer = "pointerId" in down ? down.pointerId : null;
  let transfer: DataTransfer | null = null;
  let ghost: HTMLElement | null = null;
  const state: PageDragState = { over: null, taken: false };

  const play = (type: string, at: Element, x: number, y: number): boolean => {
    const e = new DragEvent(type, { bubbles: true, cancelable: type !== "dragleave", clientX: x, clientY: y, dataTransfer: transfer });
    at.dispatchEvent(e);
    return e.defaultPrevented;
  };
  const moveGhost = (x: number, y: number) => {
    if (ghost) ghost.style.transform = `translate(${x + 12}px, ${y + 8}px)`;
  };
  const begin = () => {
    transfer = transferOf(options.data(), options.effectAllowed ?? "copyMove");
    doc.documentElement.dataset.pageDrag = "";
    if (options.label) {
      ghost = doc.createElement("div");
      ghost.className = "qn-page-drag";
      ghost.textContent = options.label;
      Object.assign(ghost.style, { position: "fixed", left: "0", top: "0", zIndex: "100000", pointerEvents: "none", padding: "2px 8px", borderRadius: "4px", font: "12px sans-serif", color: "#fff", background: "rgba(40, 40, 44, 0.9)", whiteSpace: "nowrap" });
      ghost.setAttribute("aria-hidden", "true");
      doc.body.appendChild(ghost);
    }
  };
  const over = (x: number, y: number) => {
    const at = doc.elementFromPoint(x, y);
    if (at !== state.over) {
      if (state.over) play("dragleave", state.over, x, y);
      state.over = at;
      if (at) play("dragenter", at, x, y);
    }
    state.taken = at ? play("dragover", at, x, y) : false;
  };
  const finish = () => {
    stop();
    if (transfer) {
      delete doc.documentElement.dataset.pageDrag;
      ghost?.remove();
      // The release lands on another element than the press: no click of the item follows it.
      const swallow = (e: Event) => {
        e.stopPropagation();
        e.preventDefault();
      };
      win.addEventListener("click", swallow, { capture: true, once: true });
      win.setTimeout(() => win.removeEventListener("click", swallow, { capture: true }), 0);
    }
  };

  const onMove = (e: PointerEvent | MouseEvent) => {
    if (pointer !== null && "pointerId" in e && e.pointerId !== pointer) return;
    if (!transfer) {
      if (Math.hypot(e.clientX - x0, e.clientY - y0) < PAGE_DRAG_THRESHOLD) return;
      begin();
    }
    e.preventDefault();
    moveGhost(e.clientX, e.clientY);
    over(e.clientX, e.clientY);
  };
  const onUp = (e: PointerEvent | MouseEvent) => {
    if (pointer !== null && "pointerId" in e && e.pointerId !== pointer) return;
    // A flick may report no move at all before its release.
    if (!transfer && Math.hypot(e.clientX - x0, e.clientY - y0) >= PAGE_DRAG_THRESHOLD) begin();
    if (transfer) {
      // The release point counts even when no move was reported there.
      over(e.clientX, e.clientY);
      if (state.over && state.taken) play("drop", state.over, e.clientX, e.clientY);
      else if (state.over) play("dragleave", state.over, e.clientX, e.clientY);
    }
    finish();
  };
  const onCancel = () => {
    if (transfer && state.over) play("dragleave", state.over, x0, y0);
    finish();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || !transfer) return;
    e.preventDefault();
    e.stopPropagation();
    onCancel();
  };
  const move = pointer !== null ? "pointermove" : "mousemove";
  const up = pointer !== null ? "pointerup" : "mouseup";
  const stop = () => {
    win.removeEventListener(move, onMove as EventListener, true);
    win.removeEventListener(up, onUp as EventListener, true);
    win.removeEventListener("pointercancel", onCancel, true);
    win.removeEventListener("keydown", onKey, true);
    win.removeEventListener("blur", onCancel);
  };
  win.addEventListener(move, onMove as EventListener, true);
  win.addEventListener(up, onUp as EventListener, true);
  win.addEventListener("pointercancel", onCancel, true);
  win.addEventListener("keydown", onKey, true);
  win.addEventListener("blur", onCancel);
  return onCancel;
}
