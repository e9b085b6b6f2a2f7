// Where the timeline panel shows the keyframe velocity and interpolation
// dialogs: over the window, acting on the key selection as it was when the
// dialog opened; what the dialog changes on every clip is one edit.
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { EditorPage } from "../editorPages";
import { patchClip, type WorkingTimeline } from "../../montage";
import type { ClipPatch } from "../../montage/params/clipparams";
import { KeyInterpDialog, KeyVelocityDialog, type KeyTarget } from "../props/keys/KeyDialogs";
import { runOp } from "../timeline/actions";

export type KeyDialogKind = "velocity" | "interp";

/** The patches of one dialog applied together. */
export function applyKeyPatches(tl: WorkingTimeline, patches: readonly (readonly [string, ClipPatch])[]): WorkingTimeline {
  return patches.reduce((x, [id, patch]) => (x.clips.some((c) => c.id === id) ? patchClip(x, id, patch).tl : x), tl);
}

export function KeyDialogHost({ page, kind, targets, onClose }: { page: EditorPage; kind: KeyDialogKind; targets: readonly KeyTarget[]; onClose(): void }) {
  const [shown] = useState(targets);
  const patches = useRef<[string, ClipPatch][]>([]);
  const box = useRef<HTMLDivElement>(null);
  // The first field takes the focus, so Enter and Escape reach the dialog at once.
  useLayoutEffect(() => box.current?.querySelector<HTMLElement>("input, select")?.focus(), []);
  const close = () => {
    const made = patches.current;
    patches.current = [];
    if (made.length && !page.readOnly) runOp(page, (tl) => ({ tl: applyKeyPatches(tl, made) }));
    onClose();
  };
  const props = { targets: shown, onPatch: (id: string, patch: ClipPatch) => void patches.current.push([id, patch]), onClose: close };
  // On the page itself: a panel's box must not clip or shift the overlay.
  return createPortal(
    <div ref={box} className="qn-modal" data-key-dialog={kind} onMouseDown={(e) => e.target === e.currentTarget && close()}>
      {kind === "velocity" ? <KeyVelocityDialog {...props} /> : <KeyInterpDialog {...props} />}
    </div>,
    document.body,
  );
}
