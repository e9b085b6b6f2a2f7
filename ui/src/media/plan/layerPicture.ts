// The picture a layer's page element shows, for drawing it elsewhere (the
// GPU view, the WebGL stage). A media clip's poster image lies under its
// video element, and before it in the page: the video is the picture once it
// has a decoded frame, the poster only until then, so that a video still
// opening (or reopened after the engine came back) never leaves the layer
// with nothing to draw.
import { elementReady } from "./montageEnv";

export type LayerPicture = HTMLVideoElement | HTMLImageElement | HTMLCanvasElement;

export function layerPicture(root: ParentNode | null | undefined): LayerPicture | null {
  if (!root) return null;
  const video = root.querySelector("video");
  if (video && elementReady(video).ready) return video;
  const poster = root.querySelector<HTMLImageElement>("img[data-poster]");
  if (video && poster) return poster;
  // Without a poster a frameless video is still the answer: its drawer waits for its frame.
  return video ?? root.querySelector<HTMLImageElement | HTMLCanvasElement>("img, canvas");
}
