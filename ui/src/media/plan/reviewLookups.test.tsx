import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { hueTable } from "../hueTable";
import type { EngineLink } from "./engineLink";
import type { PackedFrame } from "./pack";
import type { ReviewProps } from "./planReview";
import { HueLookups, TABLES_KEPT, type HueLut } from "./reviewLookups";

const measured = vi.hoisted(() => new Set<string>());
vi.mock("../fx/conformance", async (actual) => ({ ...(await actual<typeof import("../fx/conformance")>()), greenOn: (type: string) => measured.has(type) }));

const TABLE_BYTES = 64 ** 3 * 4;
const curves = (h: number) => ({ hue: Array(33).fill(0.5 + h / 360), sat: Array(33).fill(0.5), lum: Array(33).fill(0.5) });
const hueClip = (...hues: number[]) => ({ effects: hues.map((hue, i) => ({ id: `h${i}`, type: "hue", hue })) });

/** A stand-in for the lookup worker: answers each request when told to, with a table of one marker byte. */
class StandInWorker {
  static made: StandInWorker[] = [];
  static refuse = false;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;
  onmessageerror: (() => void) | null = null;
  asked: { key: string; t: ReturnType<typeof curves> }[] = [];
  constructor(readonly url: URL) {
    if (StandInWorker.refuse) throw new Error("workers are refused");
    StandInWorker.made.push(this);
  }
  postMessage(m: { key: string; t: ReturnType<typeof curves> }) {
    this.asked.push(m);
  }
  answer(marker: number) {
    for (const m of this.asked.splice(0)) this.onmessage?.({ data: { key: m.key, rgba: new Uint8Array(TABLE_BYTES).fill(marker) } } as MessageEvent);
  }
  terminate() {}
}

/** The media modules afresh, with the stand-in as the page's Worker (the clients look for one when loaded). */
async function freshModules() {
  vi.resetModules();
  vi.stubGlobal("Worker", StandInWorker);
  const workers = await import("../workers");
  const review = await import("./planReview");
  const engine = await import("./engineLink");
  return { workers, review, engine };
}

beforeEach(() => {
  StandInWorker.made = [];
  StandInWorker.refuse = false;
  measured.clear();
});

describe("the review's hue tables", () => {
  it("asks once per curves while the table is made, answers a sized stand-in to the dry compile, and keeps the latest tables", async () => {
    const made: ((rgba: Uint8Array | null) => void)[] = [];
    const asked: string[] = [];
    const make: HueLut = (key) => (asked.push(key), new Promise((r) => made.push(r)));
    const lookups = new HueLookups(make);
    const first = lookups.of(hueClip(30, 0, 60));
    expect("pending" in first).toBe(true);
    // The neutral hue has no table; the other two are asked for once however often the frame is compiled.
    lookups.of(hueClip(30, 0, 60));
    expect(asked).toHaveLength(2);
    const dry = lookups.of(hueClip(30, 0, 60), true) as Record<number, { w: number; h: number; data: Uint8Array }>;
    expect(Object.keys(dry)).toEqual(["0", "2"]);
    expect([dry[0]!.w, dry[0]!.h, dry[0]!.data.length]).toEqual([512, 512, 0]);
    made[0]!(new Uint8Array(TABLE_BYTES).fill(3));
    made[1]!(null);
    await (first as { pending: Promise<void> }).pending;
    await Promise.resolve();
    // A curve without a table leaves that effect to make its own.
    const got = lookups.of(hueClip(30, 0, 60)) as Record<number, { data: Uint8Array }>;
    expect(Object.keys(got)).toEqual(["0"]);
    expect(got[0]!.data[0]).toBe(3);
    // The oldest tables give way to new curves.
    for (let h = 1; h <= TABLES_KEPT; h++) {
      const p = lookups.of(hueClip(h + 100));
      made[made.length - 1]!(new Uint8Array(TABLE_BYTES));
      await (p as { pending: Promise<void> }).pending;
    }
    expect("pending" in lookups.of(hueClip(30))).toBe(true);
  });

  it("stops waiting for a worker that does not answer, leaving the table to the packer", async () => {
    const lookups = new HueLookups(() => new Promise(() => {}), 10);
    const first = lookups.of(hueClip(30));
    await (first as { pending: Promise<void> }).pending;
    expect(lookups.of(hueClip(30))).toEqual({});
  });

  it("makes the table in the lookup worker, or on the page when workers are refused", async () => {
    const { workers } = await freshModules();
    const asking = workers.hueLut("k", curves(40));
    expect(StandInWorker.made).toHaveLength(1);
    expect(StandInWorker.made[0]!.url.pathname).toMatch(/hue\.worker\.ts$/);
    expect(StandInWorker.made[0]!.asked).toEqual([{ key: "k", t: curves(40) }]);
    StandInWorker.made[0]!.answer(9);
    expect((await asking)![0]).toBe(9);

    StandInWorker.refuse = true;
    const refused = await freshModules();
    expect(Array.from((await refused.workers.hueLut("k", curves(40)))!)).toEqual(Array.from(hueTable(curves(40))!));
  });

  describe("in the review view", () => {
    const view = mountRoot();

    function link(): EngineLink & { drawn: PackedFrame[] } {
      const has = new Set<number>();
      const l = {
        drawn: [] as PackedFrame[],
        engineState: () => "ready",
        engineEpoch: () => 1,
        enginePressure: () => 0,
        engineFxCaps: () => null,
        engineDraw: (p: PackedFrame) => (l.drawn.push(p), { ok: true as const, ms: 1 }),
        engineSource: (h: number): [number, number] => (has.add(h), [800, 450]),
        engineSourceHas: (h: number) => has.has(h),
        engineKeep: () => {},
        engineSourceDrop: () => {},
      };
      return l;
    }

    function loadedImage(): HTMLImageElement {
      const img = document.createElement("img");
      Object.defineProperty(img, "complete", { value: true });
      Object.defineProperty(img, "naturalWidth", { value: 800 });
      Object.defineProperty(img, "naturalHeight", { value: 450 });
      return img;
    }

    it("draws a hue effect only once the worker's table exists", async () => {
      const { review, engine } = await freshModules();
      const l = link();
      engine.useEngineLink(l);
      measured.add("hue");
      const props: ReviewProps = {
        W: 800,
        H: 450,
        boxW: 400,
        boxH: 225,
        clip: { id: "r", effects: [{ id: "h", type: "hue", hue: 75 }] },
        kind: "image",
        time: 0,
        playing: false,
        settings: { features: { gpuEngine: { enabled: true, fx: true, color: true } } },
        srcKey: "pic",
        elRef: { current: loadedImage() },
      };
      const onFail = vi.fn();
      const answer = review.planReview({ ...props, onFail });
      expect(answer.ok).toBe(true);
      if (!answer.ok) return;
      // The dry compile already asked the worker.
      expect(StandInWorker.made[0]!.asked.map((m) => m.t)).toEqual([curves(75)]);
      view.render(<>{answer.element}</>);
      expect(l.drawn).toHaveLength(0);
      StandInWorker.made[0]!.answer(7);
      await vi.waitFor(() => expect(l.drawn).toHaveLength(1));
      // The hue pass computes the encoder's hue filter itself: the table is not uploaded with it.
      expect(l.drawn[0]!.images.length).toBeLessThan(TABLE_BYTES);
      expect(onFail).not.toHaveBeenCalled();
      engine.useEngineLink(null);
    });
  });
});
