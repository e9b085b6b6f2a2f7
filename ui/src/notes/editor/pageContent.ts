// What an editor starts from, and which pictures it may fetch from the web.
import { isRec } from "../../core/model/types";
import { parseBlocks, type Block } from "../../core/pages";
import { flatBlocks } from "../pageInfo";

export interface InitialContent {
  /** The stored blocks, or undefined for the editor's own empty paragraph. */
  blocks: Block[] | undefined;
  /** Older HTML text to convert once the editor is shown. */
  html: string | null;
}

export function initialContent(content: string): InitialContent {
  const blocks = parseBlocks(content);
  if (blocks) return { blocks: blocks.length ? blocks : undefined, html: null };
  const html = content.trim();
  return { blocks: undefined, html: html ? content : null };
}

const WEB = /^https?:\/\//i;
const webUrlOf = (b: Block): string | null =>
  b.type === "image" && isRec(b.props) && typeof b.props.url === "string" && WEB.test(b.props.url) ? b.props.url : null;

/**
 * Web pictures the user added in this editor that it has not tried yet; they
 * are marked as tried. Pictures of the loaded content are marked up front
 * (`markLoaded`), so opening a page never sends requests by itself.
 */
export function webPicturesToFetch(blocks: readonly Block[], handled: Set<string>): { id: string; url: string }[] {
  const out: { id: string; url: string }[] = [];
  for (const b of flatBlocks(blocks)) {
    const url = webUrlOf(b);
    const id = typeof b.id === "string" ? b.id : null;
    if (!url || !id || handled.has(id)) continue;
    handled.add(id);
    out.push({ id, url });
  }
  return out;
}

export function markLoaded(blocks: readonly Block[], handled: Set<string>): void {
  for (const b of flatBlocks(blocks)) if (typeof b.id === "string" && b.type === "image") handled.add(b.id);
}
