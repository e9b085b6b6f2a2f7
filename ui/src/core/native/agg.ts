// Typed calls of the vendor's paid AI service. A refusal comes back as the
// service's error object {code, message, retry_after_seconds}, unchanged:
// the assistant's paid client words it.
import { invoke } from "../bridge";

/** The request of one paid generation job; `idempotency_key` is made once per user action. */
export interface AggRequest {
  idempotency_key: string;
  kind: string;
  model: string;
  params: Record<string, unknown>;
  job: string;
  page: string;
  timeout_sec: number | null;
}

/** What a paid job answers: the service's result and what it cost. */
export interface AggUsageReply {
  result: unknown;
  credits_charged: number;
  credits_left: number;
  tokens_in: number;
  tokens_out: number;
  tokens_charged: number | null;
  token_rate_kopecks: number | null;
}

export interface AggPriceRequest {
  model: string;
  quality: string;
  size: string;
  shape: string;
  references: number;
}

export interface AggPriceReply {
  priced: boolean;
  tokens: number;
  token_rate_kopecks: number;
  price_kopecks: number;
  reason: string;
}

export interface AggModelCost {
  model: string;
  avg_tokens: number;
}

export interface AggVideoStart {
  job_id: string;
  status: string;
  reserved_tokens: number;
}

export const aggApi = {
  generate: (req: AggRequest) => invoke<AggUsageReply>("agg_generate", { req }),
  price: (req: AggPriceRequest) => invoke<AggPriceReply>("agg_price", { req }),
  audioPrice: (req: { model: string; characters: number }) => invoke<Record<string, unknown>>("agg_audio_price", { req }),
  videoPrice: (req: { model: string; duration: number; resolution: string; aspect_ratio: string }) =>
    invoke<Record<string, unknown>>("agg_video_price", { req }),
  capabilities: () => invoke<unknown>("agg_capabilities"),
  modelStats: () => invoke<AggModelCost[]>("agg_model_stats"),
  audio: (req: { idempotency_key: string; kind: string; model: string; params: Record<string, unknown>; audio_ref: string; format: string }) =>
    invoke<Record<string, unknown>>("agg_audio", { req }),
  videoStart: (req: { idempotency_key: string; model: string; params: Record<string, unknown> }) =>
    invoke<AggVideoStart>("agg_video_start", { req }),
  videoStatus: (jobId: string) => invoke<Record<string, unknown>>("agg_video_status", { jobId }),
  /** The finished video in the media folder, as "local-media://…". */
  videoFetch: (jobId: string) => invoke<string>("agg_video_fetch", { jobId }),
  /** Notes in the network journal where a finished generation was stored. */
  logGenResult: (key: string, name: string, size: number) => invoke<null>("log_gen_result", { key, name, size }),
};
