// The commands of the composition-mode timeline panel: the frame zoom, the
// column set, the find field, and the keyframe commands over its key
// selection. Registered while the layer rows show.
import { useEffect, useRef } from "react";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { registerAeCommands, type AeCommand } from "../../frame";
import { TYPE_TIME_EVENT } from "../comps/CurrentTime";
import { setTime } from "../editorPages";
import { patchClip } from "../../montage";
import { keyframeCommands } from "../props/keys/commands";
import { runOp } from "../timeline/actions";
import { minZoom } from "../timeline/geometry";
import { contentEnd } from "../timeline/layout";
import type { TimelineView } from "../timeline/view";
import { selectedClips } from "./aeCommands";
import type { KeyDialogKind } from "./KeyDialogHost";
import { pageOwner } from "./pageOwner";

/** Zoom of the frame view, and the zoom under which the key goes there. */
export const FRAME_ZOOM = 600;
const FRAME_ZOOM_BELOW = 540;

/** ae.zoomFrame: 600 px/s when below 540, otherwise back to the content fitted in the view. */
export function frameZoom(zoom: number, visibleWidth: number, end: number): number {
  if (zoom < FRAME_ZOOM_BELOW) return FRAME_ZOOM;
  return Math.max(minZoom(end, visibleWidth), end > 0 ? (0.94 * visibleWidth) / end : minZoom(end, visibleWidth));
}

export interface FxPanelState {
  v: TimelineView;
  keySelection: ReadonlySet<string>;
  setKeySelection(ids: ReadonlySet<string>): void;
  toggleGraph(): void;
  findField(): HTMLInputElement | null;
  /** The panel's current-time field. */
  timeField(): Element | null;
  openKeyDialog(kind: KeyDialogKind): void;
}

export function fxPanelCommands(get: () => FxPanelState): Record<string, AeCommand> {
  const page = () => get().v.page;
  const keys = keyframeCommands({
    clips: () => page().session.timeline().clips,
    selectedClipIds: () => selectedClips(page()),
    selection: () => get().keySelection,
    setSelection: (ids) => get().setKeySelection(ids),
    playhead: () => page().time,
    fps: () => page().session.timeline().fps,
    patch: (clipId, patch) => void runOp(page(), (x) => patchClip(x, clipId, patch)),
    seek: (t) => setTime(page(), t),
    openDialog: (kind) => get().openKeyDialog(kind),
    toggleGraphEditor: () => get().toggleGraph(),
  });
  return {
    ...keys,
    "ae.zoomFrame": {
      run: () => {
        const { v } = get();
        const z = frameZoom(v.zoom, v.width, contentEnd(v.tl));
        v.zoomAbout(z, v.page.time, Math.max(0, Math.min(v.width, v.page.time * v.zoom - v.scrollX)));
      },
    },
    "ae.switchesModes": {
      run: () => {
        const cols = (getUiPrefs().editAeCols ?? {}) as { pane?: string };
        patchUiPrefs({ editAeCols: { ...cols, pane: cols.pane === "modes" ? "switches" : "modes" } });
      },
    },
    "ae.goToTime": { run: () => void get().timeField()?.dispatchEvent(new Event(TYPE_TIME_EVENT)) },
    "ae.findLayer": {
      run: () => {
        const field = get().findField();
        field?.focus();
        field?.select();
      },
    },
  };
}

export function useFxCommands(state: FxPanelState): void {
  const live = useRef(state);
  live.current = state;
  useEffect(() => registerAeCommands(fxPanelCommands(() => live.current), pageOwner(live.current.v.page.key)), []);
}
