// Printing a client document through the web view's print dialog, and
// copying a text with the web view's copy command.

const PRINT_DELAY_MS = 350;
const REMOVE_AFTER_MS = 1200;

/** Puts a whole page into the blank document of a frame. */
export function writeFrame(frame: HTMLIFrameElement, html: string): void {
  const doc = frame.contentDocument;
  if (!doc) return;
  doc.open();
  doc.write(html);
  doc.close();
}

/** Writes the page into a new invisible frame, prints it 350 ms later and removes the frame 1200 ms after that. */
export function printHtml(html: string): void {
  const frame = document.createElement("iframe");
  frame.setAttribute("data-print-frame", "");
  frame.setAttribute("aria-hidden", "true");
  Object.assign(frame.style, { position: "fixed", right: "0", bottom: "0", width: "0", height: "0", border: "0" });
  document.body.appendChild(frame);
  writeFrame(frame, html);
  frame.contentWindow?.focus();
  window.setTimeout(() => {
    try {
      frame.contentWindow?.focus();
      frame.contentWindow?.print();
    } catch {
      // The dialog is the web view's; a refusal leaves nothing to undo.
    }
    window.setTimeout(() => frame.remove(), REMOVE_AFTER_MS);
  }, PRINT_DELAY_MS);
}

export { copyText } from "../../core/copyText";
