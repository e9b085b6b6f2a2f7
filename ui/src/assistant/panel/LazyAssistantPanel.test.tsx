// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { AssistantPanelProps } from "./AssistantPanel";

// The panel's chunk, standing in: it fails while `fail` is set.
const chunk = vi.hoisted(() => ({ fail: false, fetched: 0 }));
vi.mock("./AssistantPanel", () => {
  chunk.fetched += 1;
  if (chunk.fail) throw new Error("the chunk did not load");
  return { AssistantPanel: ({ open }: AssistantPanelProps) => <div data-panel={open ? "open" : "closed"} /> };
});

const { AssistantPanel } = await import("./LazyAssistantPanel");

describe("the assistant panel's chunk", () => {
  const mounted = mountRoot();
  const panel = () => mounted.host.querySelector("[data-panel]")?.getAttribute("data-panel") ?? null;
  const show = (open: boolean, onClose = () => undefined) => mounted.renderAsync(<AssistantPanel open={open} onClose={onClose} />);

  it("is fetched on the first opening, a failed fetch closes the panel and the next opening fetches again, then it stays mounted", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await show(false);
    expect([panel(), chunk.fetched]).toEqual([null, 0]);

    chunk.fail = true;
    const onClose = vi.fn();
    await show(true, onClose);
    expect([panel(), onClose.mock.calls.length]).toEqual([null, 1]);
    // Still open (a folded panel closes later): no second fetch until the next opening.
    await show(true, onClose);
    expect(chunk.fetched).toBe(1);

    chunk.fail = false;
    await show(false);
    await show(true);
    expect([panel(), chunk.fetched]).toEqual(["open", 2]);
    await show(false);
    expect(panel()).toBe("closed");
  });
});
