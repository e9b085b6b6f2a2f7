// The assistant's provider catalogue, read through the graph's own interface.
import { firstUpscaleModel, firstUsableModel, graphModel, videoFrameSlots } from "../../assistant";
import type { NodeCatalogue } from "./catalogue";

export const providerCatalogue: NodeCatalogue = {
  model: graphModel,
  frameSlots: videoFrameSlots,
  defaultModel: (kind) => (kind === "upscale" ? firstUpscaleModel() : firstUsableModel()),
};
