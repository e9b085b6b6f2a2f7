// Typed calls of local picture generation and of the documents the
// generation panels read.
import { invoke } from "../bridge";

export interface GenImageRequest {
  provider: string;
  kind: string;
  model_id: string;
  task: string;
  prompt: string;
  width: number;
  height: number;
  steps: number;
  guidance: number;
  base_png: string | null;
  mask_png: string | null;
  refs: string[];
  job: string;
  run_id: string;
  page: string;
  seed: number;
  count: number;
}

export interface GenImageReply {
  image?: string;
  images?: string[];
  width: number;
  height: number;
  provider?: string;
}

export interface GenProgressEvent {
  phase?: string;
  ratio?: number | null;
  step?: number;
  steps?: number;
  note?: string | null;
}

export interface AggProgressEvent {
  key?: string;
  job?: string;
  phase?: string;
  got?: number;
  total?: number;
}

export const GEN_PROGRESS = "gen:progress";
export const AGG_PROGRESS = "agg-progress";

export const genApi = {
  genImage: (req: GenImageRequest) => invoke<GenImageReply>("gen_image", { req }),
  readDocument: (path: string) => invoke<Record<string, unknown>>("read_document", { path }),
};
