// Typed calls of the assistant's model: one chat call (its pieces arrive as
// "llm:delta" events of its job), and the local model server's status,
// start and path check. Failures are not caught: the caller words them.
import { invoke } from "../bridge";

export interface LlmMessage {
  role: "user" | "assistant" | "tool";
  text?: string;
  files?: readonly unknown[];
  calls?: readonly LlmToolCall[];
  id?: string;
  name?: string;
  result?: unknown;
}

export interface LlmToolSpec {
  name: string;
  description: string;
  parameters: unknown;
}

/** Every member is sent: the native reader refuses a record with one missing or unknown. */
export interface LlmReq {
  kind: "local" | "server";
  job: string;
  model: string;
  base_url: string;
  system: string;
  messages: readonly LlmMessage[];
  tools: readonly LlmToolSpec[] | null;
  max_tokens: number;
  temperature: number;
  think: boolean;
  model_id: string;
  weights_file: string;
  claim: string;
}

export interface LlmToolCall {
  id: string;
  name: string;
  args: unknown;
}

export interface LlmReply {
  text: string;
  calls: LlmToolCall[];
  truncated: boolean;
  charged: number;
  left: number;
  tokens_in: number;
  tokens_out: number;
  tokens_charged: number | null;
  token_rate_kopecks: number | null;
}

/** The payload of "llm:delta": `start` restarts the job's text. */
export interface LlmDelta {
  job: string;
  text: string;
  start: boolean;
}

export interface LlamaStatus {
  running: boolean;
  ours: boolean;
  exe: string;
  port: number;
  base_url: string;
  idle_min: number;
  plan: string;
  ctx: number;
}

export interface LlamaPathCheck {
  is_path: boolean;
  exe: string;
  error: string;
}

export const LLM_DELTA = "llm:delta";

export const llmApi = {
  chat: (req: LlmReq) => invoke<LlmReply>("llm_chat", { req }),
  llamaStatus: () => invoke<LlamaStatus>("llama_status"),
  llamaStart: (modelId: string, file: string) => invoke<LlamaStatus>("llama_start", { exe: null, modelId, file, port: null }),
  /** The server never keeps a choice it is not sent: idle and context go with every path. */
  llamaSetPath: (path: string | null, idleMin: number, ctx: number) => invoke<void>("llama_set_path", { path, idleMin, ctx }),
  llamaCheckPath: (path: string) => invoke<LlamaPathCheck>("llama_check_path", { path }),
  modelsStatus: () => invoke<{ id: string; state: string }[]>("models_status"),
};
