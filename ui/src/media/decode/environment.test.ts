import { describe, expect, it, vi } from "vitest";

const jobs: { path: string; view: boolean; cancelled: number; finish: (path: string) => void; fail: (e: Error) => void }[] = [];
vi.mock("../../core/media/mediaApi", () => ({
  proxyUrl: (p: string) => p,
  makeProxy: (source: { path: string; view: boolean }) => {
    let finish!: (path: string) => void;
    let fail!: (e: Error) => void;
    const promise = new Promise<{ path: string }>((ok, no) => ((finish = (path) => ok({ path })), (fail = no)));
    const job = { path: source.path, view: source.view, cancelled: 0, finish, fail };
    jobs.push(job);
    return { job: "j", promise, cancel: async () => void job.cancelled++ };
  },
}));

const { buildProxy } = await import("./environment");

describe("proxy builds through the encoder tool", () => {
  it("cancel the job when the signal aborts, before or during the build, and not after it", async () => {
    const during = new AbortController();
    const built = buildProxy("/m/a.webm", "view", () => undefined, during.signal);
    during.abort();
    jobs[0]!.fail(new Error("cancelled"));
    await expect(built).rejects.toThrow("cancelled");
    expect(jobs[0]).toMatchObject({ view: true, cancelled: 1 });

    const before = new AbortController();
    before.abort();
    void buildProxy("/m/b.mp4", "scrub", () => undefined, before.signal).catch(() => undefined);
    expect(jobs[1]).toMatchObject({ view: false, cancelled: 1 });

    const after = new AbortController();
    const done = buildProxy("/m/c.mp4", "scrub", () => undefined, after.signal);
    jobs[2]!.finish("/p/c.mp4");
    expect(await done).toBe("/p/c.mp4");
    after.abort();
    expect(jobs[2]!.cancelled).toBe(0);
  });
});
