// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { AreaSuspense, lazyArea, type AreaModule } from "./LazyArea";

type Props = { word: string };
const Shown = ({ word }: Props) => <p data-shown>{word}</p>;

/** An importer whose answers the test hands out one by one. */
function controlledImporter() {
  const calls: { resolve: (m: AreaModule<Props>) => void; reject: (e: Error) => void }[] = [];
  const importer = () =>
    new Promise<AreaModule<Props>>((resolve, reject) => {
      calls.push({ resolve, reject });
    });
  return { importer, calls };
}

const view = mountRoot();

const flush = () => act(async () => {
  await new Promise((r) => setTimeout(r, 0));
});

describe("lazyArea", () => {
  it("shows the placeholder, then the area once its code arrived", async () => {
    const { importer, calls } = controlledImporter();
    const Area = lazyArea("canvas", importer);
    expect(Area.displayName).toBe("LazyArea");
    await view.renderAsync(<AreaSuspense label="Холст"><Area word="hello" /></AreaSuspense>);
    expect(view.host.querySelector("[data-area-loading]")?.textContent).toContain("Холст");
    expect(view.host.querySelector(".qn-lazy__bar")).not.toBeNull();
    expect(calls).toHaveLength(1);
    await act(async () => calls[0]!.resolve({ default: Shown }));
    await flush();
    expect(view.host.querySelector("[data-shown]")?.textContent).toBe("hello");
    expect(Area.ready).toBe(true);
  });

  it("keeps the placeholder after a failed import and tries again on the next render", async () => {
    const { importer, calls } = controlledImporter();
    const Area = lazyArea("edit", importer);
    await view.renderAsync(<AreaSuspense label="Монтаж"><Area word="one" /></AreaSuspense>);
    await act(async () => calls[0]!.reject(new Error("chunk missing")));
    await flush();
    expect(view.host.querySelector("[data-area-loading]")).not.toBeNull();
    expect(calls).toHaveLength(1);

    await view.renderAsync(<AreaSuspense label="Монтаж"><Area word="two" /></AreaSuspense>);
    expect(calls).toHaveLength(2);
    await act(async () => calls[1]!.resolve({ default: Shown }));
    await flush();
    expect(view.host.querySelector("[data-shown]")?.textContent).toBe("two");
  });

  it("warm() fetches without rendering, shares one fetch and retries after a failure", async () => {
    const { importer, calls } = controlledImporter();
    const Area = lazyArea("review", importer);
    const first = Area.warm();
    const again = Area.warm();
    expect(calls).toHaveLength(1);
    calls[0]!.reject(new Error("offline"));
    await expect(first).rejects.toThrow("offline");
    await expect(again).rejects.toThrow("offline");
    expect(Area.ready).toBe(false);

    const second = Area.warm();
    expect(calls).toHaveLength(2);
    calls[1]!.resolve({ default: Shown });
    await second;
    expect(Area.ready).toBe(true);
    // Already there: rendering shows the area at once and fetches nothing more.
    await view.renderAsync(<AreaSuspense label="Фидбек"><Area word="warm" /></AreaSuspense>);
    expect(view.host.querySelector("[data-shown]")?.textContent).toBe("warm");
    await Area.warm();
    expect(calls).toHaveLength(2);
  });

  it("treats a module without a default component and a throwing importer as failures", async () => {
    const empty = lazyArea("three", () => Promise.resolve({} as AreaModule<Props>));
    await expect(empty.warm()).rejects.toThrow(/no default component/);
    let n = 0;
    const throwing = lazyArea<Props>("three", () => {
      n += 1;
      if (n === 1) throw new Error("sync boom");
      return Promise.resolve({ default: Shown });
    });
    await expect(throwing.warm()).rejects.toThrow("sync boom");
    await throwing.warm();
    expect(throwing.ready).toBe(true);
  });
});
