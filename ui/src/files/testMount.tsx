// Mounts the file preview and the files tab over the page for end-to-end
// tests and a look at them, since no window shows them yet (automation mode
// only).
import { createRoot, type Root } from "react-dom/client";
import type { Rec } from "../core/model/types";
import { FilePreview } from "./FilePreview";
import { FilesTab } from "./FilesTab";

let root: Root | null = null;
let host: HTMLDivElement | null = null;

function mount(): Root {
  if (!host) {
    host = document.createElement("div");
    host.dataset.testMount = "files";
    host.style.cssText = "position:fixed;inset:48px 0 0 0;z-index:40;overflow:auto;background:var(--qn-bg, #141310)";
    document.body.appendChild(host);
  }
  root ??= createRoot(host);
  return root;
}

export const testMounts = {
  preview(row: Rec): void {
    mount().render(<FilePreview row={row} onClose={() => testMounts.clear()} />);
  },
  filesTab(objectId: string, value: string): void {
    const draw = (v: string): void => mount().render(<FilesTab value={v} onSave={draw} objectId={objectId} />);
    draw(value);
  },
  clear(): void {
    root?.unmount();
    root = null;
    host?.remove();
    host = null;
  },
};
