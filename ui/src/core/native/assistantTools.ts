// Typed calls of the assistant's document tools: a Word document from
// export rows and a PDF printed from HTML. Failures are not caught: the
// caller gets the command's error text.
import { invoke } from "../bridge";
import { llmApi, type LlamaStatus } from "./llm";

export interface DocxRow {
  kind: string;
  text: string;
  level: number;
  ordered: boolean;
  data: string;
}

export interface DocxDoc {
  title: string;
  rows: DocxRow[];
}

export const assistantToolsApi = {
  docxWrite: (path: string, doc: DocxDoc) => invoke<unknown>("docx_write", { path, doc }),
  printHtmlToPdf: (html: string, name: string) => invoke<string | null>("print_html_to_pdf", { html, name }),
};

export interface McpProbe {
  ok: boolean;
  server: string;
  tools: { name: string; description?: string; inputSchema?: unknown }[];
  error: string;
}

export const mcpApi = {
  probe: (baseUrl: string) => invoke<McpProbe>("mcp_probe", { baseUrl }),
  /** The text of the tool's answer. */
  call: (baseUrl: string, name: string, args: Record<string, unknown>) => invoke<string>("mcp_call", { baseUrl, name, args }),
};

export interface LlmProbe {
  ok: boolean;
  models: string[];
  error: string;
}

export interface GpuInfo {
  vram_mb: number;
  name: string;
  source: string;
}

/** The inference server, the local engine the program starts, and the speech-to-text server. */
export const assistantServerApi = {
  llmProbe: (baseUrl: string) => invoke<LlmProbe>("llm_probe", { baseUrl }),
  gpuInfo: () => invoke<GpuInfo>("gpu_info"),
  llamaStatus: llmApi.llamaStatus,
  llamaSetPath: llmApi.llamaSetPath,
  llamaStop: () => invoke<LlamaStatus>("llama_stop"),
  sttProbe: (baseUrl: string) => invoke<boolean>("stt_probe", { baseUrl }),
};
