// What the share page carries besides the payload: the viewer, its style and the four kits.
import { lookSwitchKit, playbackKit, pointerKit, viewKit } from "../record/trackKits";
import { shapeKit } from "../session/shapeKit";
import type { HtmlParts } from "./html";
import { shareViewer } from "./viewer";
import { VIEWER_CSS } from "./viewerStyle";

/** The playback kit with the view kit beside it, as one self-contained function. */
const videoKitSource = `function(){var p=(${String(playbackKit)})();p.view=(${String(viewKit)})();return p}`;

export function viewerParts(): Omit<HtmlParts, "lang"> {
  return {
    css: VIEWER_CSS,
    viewer: String(shareViewer),
    kits: { shape: String(shapeKit), cursor: String(pointerKit), video: videoKitSource, fx: String(lookSwitchKit) },
  };
}
