// The key menu of a parameter row or of graph keys, opened at the pointer.
// Its edits go through the page as undoable steps; saved presets go to the
// document's settings; "Настроить…" shows the modifier's editor in its place.
import { useState } from "react";
import { ContextMenu } from "../../frame";
import type { EditorPage } from "../editorPages";
import { ModifierPopover } from "../props/ModifierPopover";
import { paramModifier, setParamModifier } from "../../montage/params/clipparams";
import { paramDescriptor } from "../../montage/params/params";
import { KeyMenu } from "../props/keys/KeyMenu";
import { keyPresets, patchClipNow } from "./actions";
import type { TimelineClip } from "../../montage/clip";
import type { ClipPatch } from "../../montage/params/clipparams";

/** Where the menu reads and edits its layer; by default a clip of the page's timeline. */
export interface KeyMenuSource {
  clip: TimelineClip | undefined;
  patch(make: (clip: TimelineClip) => ClipPatch): boolean;
}

export interface KeyMenuTarget {
  clipId: string;
  /** A parameter id or a composite row id. */
  param: string;
  label: string;
  /** Source times of the selected keys of the row; empty for the frame's key. */
  selected: readonly number[];
  x: number;
  y: number;
}

export function KeyMenuAt({ page, target, source, onClose }: { page: EditorPage; target: KeyMenuTarget; source?: KeyMenuSource; onClose(): void }) {
  const [modOf, setModOf] = useState<string | null>(null);
  const clip = source ? source.clip : page.session.timeline().clips.find((c) => c.id === target.clipId);
  if (!clip) return null;
  const patch = (make: (clip: TimelineClip) => ClipPatch) => (source ? source.patch(make) : patchClipNow(page, clip.id, make));
  const store = keyPresets();
  const modifier = modOf ? paramModifier(clip, modOf) : undefined;
  return (
    <ContextMenu x={target.x} y={target.y} width={252} onClose={onClose} marker={{ "data-tl-menu": "keys" }}>
      {modOf && modifier ? (
        <ModifierPopover
          modifier={modifier}
          paramLabel={paramDescriptor(clip, modOf)?.label ?? target.label}
          fps={page.session.timeline().fps}
          onChange={(next) => patch((c) => setParamModifier(c, modOf, next))}
          onClose={onClose}
        />
      ) : (
        <KeyMenu
          clip={clip}
          param={target.param}
          label={target.label}
          t={page.time}
          selected={target.selected}
          presets={store.list()}
          onPatch={(p) => patch(() => p)}
          onSavePreset={(preset) => store.add(preset)}
          onEditModifier={setModOf}
          onClose={onClose}
        />
      )}
    </ContextMenu>
  );
}
