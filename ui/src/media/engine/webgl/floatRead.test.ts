import { describe, expect, it } from "vitest";
import { floatReader, LOST, type ReadWaits } from "./floatRead";

const GL = {
  NO_ERROR: 0,
  INVALID_OPERATION: 0x0502,
  PIXEL_PACK_BUFFER: 0x88eb,
  STREAM_READ: 0x88e1,
  RGBA: 0x1908,
  FLOAT: 0x1406,
  SYNC_GPU_COMMANDS_COMPLETE: 0x9117,
  ALREADY_SIGNALED: 0x911a,
  TIMEOUT_EXPIRED: 0x911b,
  CONDITION_SATISFIED: 0x911c,
  WAIT_FAILED: 0x911d,
};

type Poll = "signalled" | "satisfied" | "timeout" | "lose";

/** The read framebuffer's floats: values a lossy copy would change (−0, a NaN payload, a subnormal, 1/65535). */
const W = 3;
const H = 2;
const pixels = (() => {
  const f = Float32Array.from({ length: W * H * 4 }, (_, i) => i / 65535 + 0.25);
  const bits = new Uint32Array(f.buffer);
  bits[1] = 0x80000000;
  bits[2] = 0x7fc01234;
  bits[3] = 0x00000001;
  return f;
})();
const bitsOf = (f: Float32Array) => Array.from(new Uint32Array(f.buffer, f.byteOffset, f.length));

/** A WebGL2 context as far as reading back goes: one read framebuffer, pack buffers, fences answering `polls` in turn. */
function fakeGl(polls: Poll[], opts: { fences?: boolean; issueError?: number } = {}) {
  const buffers = new Map<object, Float32Array>();
  const live = new Set<object>();
  let pack: object | null = null;
  let error = GL.NO_ERROR;
  let lost = false;
  let n = 0;
  const gl = {
    ...GL,
    createBuffer: () => ({}),
    deleteBuffer: (b: object) => buffers.delete(b),
    bindBuffer: (_t: number, b: object | null) => {
      pack = b;
    },
    bufferData: (_t: number, bytes: number) => buffers.set(pack!, new Float32Array(bytes / 4)),
    readPixels: (_x: number, _y: number, w: number, h: number, _f: number, _t: number, dst: number | Float32Array) => {
      if (opts.issueError) error = opts.issueError;
      const src = pixels.subarray(0, w * h * 4);
      if (typeof dst === "number") {
        if (!pack) error = GL.INVALID_OPERATION;
        else buffers.get(pack)!.set(src, dst / 4);
      } else if (pack) error = GL.INVALID_OPERATION;
      else dst.set(src);
    },
    fenceSync: () => {
      const s = {};
      live.add(s);
      return s;
    },
    deleteSync: (s: object) => live.delete(s),
    flush: () => undefined,
    clientWaitSync: (s: object) => {
      if (!live.has(s)) return GL.WAIT_FAILED;
      const p = polls[Math.min(n++, polls.length - 1)];
      if (p === "lose") lost = true;
      return { signalled: GL.ALREADY_SIGNALED, satisfied: GL.CONDITION_SATISFIED, timeout: GL.TIMEOUT_EXPIRED, lose: GL.WAIT_FAILED }[p!];
    },
    getBufferSubData: (_t: number, off: number, dst: Float32Array, dstOff: number, len: number) => {
      if (!pack) error = GL.INVALID_OPERATION;
      else dst.set(buffers.get(pack)!.subarray(off / 4, off / 4 + len), dstOff);
    },
    isContextLost: () => lost,
    getError: () => {
      const e = error;
      error = GL.NO_ERROR;
      return lost ? 0x9242 : e;
    },
  };
  if (opts.fences === false) Object.assign(gl, { fenceSync: undefined });
  return { gl: gl as unknown as WebGL2RenderingContext, live, packBound: () => pack, polls: () => n };
}

/** A clock that moves 16 ms a frame, so a wait that never ends shows in frames, not in the test's time. */
function frames(): ReadWaits & { count: () => number } {
  let t = 0;
  let count = 0;
  return { now: () => t, frame: async () => void ((t += 16), count++), limitMs: 10_000, count: () => count };
}

describe("reading float pixels back", () => {
  it.each<[string, Poll[], string | null, number]>([
    ["the fence signalled at the first poll", ["signalled"], null, 0],
    ["the fence signalled after three frames", ["timeout", "timeout", "timeout", "satisfied"], null, 3],
    ["the context lost while waiting", ["timeout", "lose"], LOST, 1],
    ["a fence that never signals", ["timeout"], "the GPU did not finish the read-back within 10 s", 625],
  ])("%s", async (_what, polls, reason, waited) => {
    const { gl, live, packBound } = fakeGl(polls);
    const waits = frames();
    const reader = floatReader(gl, W, H, waits);
    // A tile narrower than the largest: only its own floats are written, from the buffer's start.
    const into = new Float32Array(W * H * 4).fill(-7);
    expect(await reader.read(2, 2, into)).toBe(reason);
    expect(waits.count()).toBe(waited);
    if (reason === null) expect(bitsOf(into)).toEqual([...bitsOf(pixels.subarray(0, 16)), ...Array(8).fill(bitsOf(Float32Array.of(-7))[0])]);
    else expect(into.every((v) => v === -7)).toBe(true);
    // Nothing left behind for the page: no fence alive and no pack buffer bound for its own reads.
    expect(live.size).toBe(0);
    expect(packBound()).toBeNull();
    reader.drop();
  });

  it("gives the same bits without fences as through the pack buffer, and reuses its buffer tile after tile", async () => {
    const plain = new Float32Array(W * H * 4);
    expect(await floatReader(fakeGl([], { fences: false }).gl, W, H, frames()).read(W, H, plain)).toBeNull();
    expect(bitsOf(plain)).toEqual(bitsOf(pixels));
    const { gl } = fakeGl(["timeout", "signalled"]);
    const reader = floatReader(gl, W, H, frames());
    for (let i = 0; i < 2; i++) {
      const into = new Float32Array(W * H * 4);
      expect(await reader.read(W, H, into)).toBeNull();
      expect(bitsOf(into)).toEqual(bitsOf(pixels));
    }
  });

  it("answers a GL error on the read at once, before any fence or wait", async () => {
    const { gl, live, polls } = fakeGl(["signalled"], { issueError: 0x0506 });
    expect(await floatReader(gl, W, H, frames()).read(W, H, new Float32Array(W * H * 4))).toBe("GL error 1286");
    expect(polls()).toBe(0);
    expect(live.size).toBe(0);
  });
});
