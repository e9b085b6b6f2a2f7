// The picture a layer's page element shows, for drawing it elsewhere (the
// GPU view, the WebGL stage). A media clip's poster image lies under its
// video element, and before it in the page: the video is the picture, the
// poster only what shows until the video has one.
export type LayerPicture = HTMLVideoElement | HTMLImageElement | HTMLCanvasElement;

export function layerPicture(root: ParentNode | null | undefined): LayerPicture | null {
  if (!root) return null;
  return root.querySelector("video") ?? root.querySelector<HTMLImageElement | HTMLCanvasElement>("img:not([data-poster]), canvas");
}
