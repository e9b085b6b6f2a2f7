// @vitest-environment jsdom
import { act, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import { lazyPart, loadOnce, useLoadOnce, type Once } from "./loadOnce";

describe("loadOnce", () => {
  it("shares one load among callers and keeps its value", async () => {
    const load = vi.fn(async () => ({ name: "chunk" }));
    const once = loadOnce(load);
    expect(once.loaded()).toBeUndefined();
    const [a, b] = await Promise.all([once(), once()]);
    expect(a).toBe(b);
    expect(once.loaded()).toBe(a);
    expect(await once()).toBe(a);
    expect(load).toHaveBeenCalledOnce();
  });

  it.each([
    ["rejects", () => Promise.reject(new Error("no chunk"))],
    ["throws before it starts", () => { throw new Error("no chunk"); }],
  ])("forgets a load that %s, so the next call asks again", async (_, failing) => {
    let fail = true;
    const load = vi.fn(() => (fail ? failing() : Promise.resolve(7)));
    const once = loadOnce(load);
    await expect(once()).rejects.toThrow("no chunk");
    expect(once.loaded()).toBeUndefined();
    fail = false;
    expect(await once()).toBe(7);
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe("useLoadOnce", () => {
  const mounted = mountRoot();

  function Shown({ once, onFailed }: { once: Once<{ text: string }>; onFailed?: (e: unknown) => void }) {
    const value = useLoadOnce(once, onFailed);
    return <span data-shown>{value ? value.text : "…"}</span>;
  }
  const shown = () => mounted.host.querySelector("[data-shown]")?.textContent;

  it("renders again when the value arrives; a later mount has it at once", async () => {
    let arrive!: (v: { text: string }) => void;
    const once = loadOnce(() => new Promise<{ text: string }>((r) => (arrive = r)));
    await mounted.renderAsync(<Shown once={once} />);
    expect(shown()).toBe("…");
    await act(async () => arrive({ text: "готово" }));
    expect(shown()).toBe("готово");
    mounted.render(<Shown key="again" once={once} />);
    expect(shown()).toBe("готово");
  });

  it("tells the component of a failure, and the next mount loads again", async () => {
    let fail = true;
    const once = loadOnce(async () => {
      if (fail) throw new Error("no chunk");
      return { text: "готово" };
    });
    const onFailed = vi.fn();
    await mounted.renderAsync(<Shown once={once} onFailed={onFailed} />);
    expect([shown(), onFailed.mock.calls.length]).toEqual(["…", 1]);
    fail = false;
    await mounted.renderAsync(<Shown key="again" once={once} onFailed={onFailed} />);
    expect([shown(), onFailed.mock.calls.length]).toEqual(["готово", 1]);
  });

  it("says nothing to a component that is gone when the load ends", async () => {
    let reject!: (e: Error) => void;
    const once = loadOnce(() => new Promise<{ text: string }>((_, r) => (reject = r)));
    const onFailed = vi.fn();
    await mounted.renderAsync(<Shown once={once} onFailed={onFailed} />);
    mounted.render(<span />);
    await act(async () => reject(new Error("no chunk")));
    expect(onFailed).not.toHaveBeenCalled();
  });
});

describe("lazyPart", () => {
  const mounted = mountRoot();

  it("shows the part with its props once its module is here, and closes a window whose module fails", async () => {
    let arrive!: (c: (p: { label: string; onClose(): void }) => ReactNode) => void;
    const once = loadOnce(() => new Promise<(p: { label: string; onClose(): void }) => ReactNode>((r) => (arrive = r)));
    const Part = lazyPart(once, "the part", (p) => p.onClose());
    const onClose = vi.fn();
    await mounted.renderAsync(<Part label="окно" onClose={onClose} />);
    expect(mounted.host.innerHTML).toBe("");
    await act(async () => arrive(({ label }) => <b data-part>{label}</b>));
    expect(mounted.host.querySelector("[data-part]")?.textContent).toBe("окно");
    expect(onClose).not.toHaveBeenCalled();

    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const Broken = lazyPart(loadOnce(() => Promise.reject(new Error("no chunk"))), "the broken part", (p: { onClose(): void }) => p.onClose());
    await mounted.renderAsync(<Broken onClose={onClose} />);
    expect(onClose).toHaveBeenCalledOnce();
  });
});
