// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import { appStore } from "../../core/store";
import { mountRoot } from "../../testing/mountRoot";
import { PageLinkView } from "./customBlocks";
import { openPage, registerPageOpener } from "./pageOpener";
import { pageSchema } from "./schema";

describe("page schema", () => {
  it("holds the default blocks, headings 1 to 4 and the four program blocks without inline content", () => {
    const blocks = pageSchema.blockSchema as Record<string, { content: string; propSchema: Record<string, { default: unknown; values?: readonly unknown[] }> }>;
    for (const type of ["paragraph", "bulletListItem", "numberedListItem", "checkListItem", "toggleListItem", "codeBlock", "table", "image", "file", "quote"]) {
      expect(blocks[type], type).toBeDefined();
    }
    expect(blocks.heading!.propSchema.level!.values).toEqual([1, 2, 3, 4]);
    expect(Object.fromEntries(["pageLink", "database", "taskLink", "canvasFrame"].map((k) => [k, [blocks[k]!.content, Object.keys(blocks[k]!.propSchema)]]))).toEqual({
      pageLink: ["none", ["pageId"]],
      database: ["none", ["dbId"]],
      taskLink: ["none", ["taskId"]],
      canvasFrame: ["none", ["kind", "objectId", "tabId", "frameId"]],
    });
  });
});

describe("page links", () => {
  const view = mountRoot();
  afterEach(() => act(() => appStore.setState({ data: null })));

  it("asks local openers newest first and falls back to the window event", () => {
    const events: string[] = [];
    const onEvent = (e: Event) => events.push((e as CustomEvent<{ pageId: string }>).detail.pageId);
    window.addEventListener("qn-open-page", onEvent);
    const older = vi.fn(() => true);
    const newer = vi.fn((id: string) => id === "mine");
    const stops = [registerPageOpener(older), registerPageOpener(newer)];
    try {
      openPage("mine");
      openPage("other");
      openPage("mine", { local: false });
      expect(newer).toHaveBeenCalledTimes(2);
      expect(older).toHaveBeenCalledExactlyOnceWith("other");
      expect(events).toEqual(["mine"]);
      stops.forEach((stop) => stop());
      openPage("x");
      expect(events).toEqual(["mine", "x"]);
    } finally {
      window.removeEventListener("qn-open-page", onEvent);
    }
  });

  it.each([
    ["a page that exists shows its title and opens it", "p1", "План", true],
    ["a deleted page is struck through and opens nothing", "gone", "страница удалена", false],
  ])("%s", (_name, pageId, text, opens) => {
    appStore.setState({ data: { ...defaultDocument(), pages: [{ id: "p1", title: "План", content: "", parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null }] } });
    const opened = vi.fn(() => true);
    const stop = registerPageOpener(opened);
    view.render(<PageLinkView pageId={pageId} />);
    const el = view.host.querySelector<HTMLElement>("[data-page-link]")!;
    expect(el.textContent).toContain(text);
    act(() => el.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    stop();
    expect(opened).toHaveBeenCalledTimes(opens ? 1 : 0);
  });
});
