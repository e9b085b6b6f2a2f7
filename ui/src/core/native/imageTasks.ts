// Typed calls of the image tasks on local models: background removal, the
// depth map and upscaling. The picture goes as the raw body; the answer names the
// stored picture's file in the media store. Failures are not caught.
import { invokeWithText } from "../bridge";

export interface ImageTaskAnswer {
  src: string;
  w: number;
  h: number;
  on: string;
}

export const imageTasksApi = {
  bgRemove: (modelId: string, png: string) => invokeWithText<ImageTaskAnswer>("bg_remove", "png", png, { modelId }),
  depthMap: (png: string) => invokeWithText<ImageTaskAnswer>("depth_map", "png", png),
  upscale: (modelId: string, png: string, factor: 2 | 4) => invokeWithText<ImageTaskAnswer>("img_upscale", "png", png, { modelId, factor }),
};
