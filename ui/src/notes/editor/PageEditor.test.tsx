// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { PageRecord } from "../../core/model/types";
import { linkedIds, parseBlocks } from "../../core/pages";
import { mountRoot } from "../../testing/mountRoot";
import { linkAppenderOf } from "../../core/pageOperations";
import PageEditor from "./PageEditor";

const page = (content: string): PageRecord => ({
  id: "p", title: "p", content, parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null,
});
const settle = () => act(async () => {
  await new Promise((r) => setTimeout(r, 10));
});

// jsdom has no media queries; the editor's theme provider asks for one.
window.matchMedia ??= ((query: string) => ({
  matches: false, media: query, onchange: null,
  addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;

describe("page editor", () => {
  const view = mountRoot();

  it("opens [] as one empty paragraph without saving", async () => {
    const onSave = vi.fn();
    await view.renderAsync(<PageEditor page={page("[]")} onSave={onSave} />);
    await settle();
    expect(view.host.querySelectorAll("[data-content-type]").length).toBe(1);
    view.render(null);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("converts a stored HTML page once and saves it as blocks", async () => {
    const onSave = vi.fn();
    await view.renderAsync(<PageEditor page={page("<h2>План</h2><p>текст</p>")} onSave={onSave} />);
    await settle();
    expect(onSave).toHaveBeenCalledTimes(1);
    const blocks = parseBlocks(onSave.mock.calls[0]![0].content)!;
    expect(blocks.map((b) => b.type).slice(0, 2)).toEqual(["heading", "paragraph"]);
  });

  it("places a child's link through its appender and saves", async () => {
    const onSave = vi.fn();
    await view.renderAsync(<PageEditor page={page("[]")} onSave={onSave} />);
    await settle();
    act(() => linkAppenderOf("p")!("child"));
    await settle();
    const last = onSave.mock.calls.at(-1)![0].content;
    expect(linkedIds(parseBlocks(last)!)).toEqual(["child"]);
  });
});
