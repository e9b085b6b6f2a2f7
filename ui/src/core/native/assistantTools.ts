// Typed calls of the assistant's document tools: a Word document from
// export rows and a PDF printed from HTML. Failures are not caught: the
// caller gets the command's error text.
import { invoke } from "../bridge";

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
};
