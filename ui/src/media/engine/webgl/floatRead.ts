// Float pixels read back without holding the page while the GPU works: the
// read goes into a pixel pack buffer behind a fence, the fence is polled
// once a frame, and the floats are copied out once it has signalled.

export interface ReadWaits {
  /** Resolves at the next chance to poll again. */
  frame: () => Promise<void>;
  now: () => number;
  /** The longest a read may take, in milliseconds. */
  limitMs: number;
}

/** The next animation frame, or a tenth of a second where frames do not come (a hidden page). */
export function nextFrame(): Promise<void> {
  return new Promise((done) => {
    let id = 0;
    const timer = setTimeout(() => {
      if (id) cancelAnimationFrame(id);
      done();
    }, 100);
    if (typeof requestAnimationFrame !== "function") return;
    id = requestAnimationFrame(() => {
      clearTimeout(timer);
      done();
    });
  });
}

export const PAGE_WAITS: ReadWaits = { frame: nextFrame, now: () => performance.now(), limitMs: 10_000 };

export const LOST = "the graphics context was lost";

export interface FloatReader {
  /**
   * The bound read framebuffer's w × h RGBA floats, rows bottom up, into the start of `into`; null once
   * read, else the reason. The read itself is issued before this returns, so the framebuffer may go then.
   */
  read(w: number, h: number, into: Float32Array): Promise<string | null>;
  drop(): void;
}

const glError = (gl: WebGL2RenderingContext): string | null => {
  const err = gl.getError();
  return err === gl.NO_ERROR ? null : `GL error ${err}`;
};

/** The plain read, for a context without pack buffers or fences: it waits for the GPU in the page's turn. */
function readNow(gl: WebGL2RenderingContext): FloatReader {
  return {
    read(w, h, into) {
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.FLOAT, into.subarray(0, w * h * 4));
      return Promise.resolve(glError(gl));
    },
    drop() {},
  };
}

/** Polls the fence until it signals; null then, else the reason. */
async function fenced(gl: WebGL2RenderingContext, sync: WebGLSync, waits: ReadWaits): Promise<string | null> {
  const t0 = waits.now();
  for (;;) {
    if (gl.isContextLost()) return LOST;
    const state = gl.clientWaitSync(sync, 0, 0);
    if (state === gl.ALREADY_SIGNALED || state === gl.CONDITION_SATISFIED) return null;
    if (state === gl.WAIT_FAILED) return gl.isContextLost() ? LOST : "waiting for the GPU's read-back failed";
    if (waits.now() - t0 >= waits.limitMs) return `the GPU did not finish the read-back within ${Math.round(waits.limitMs / 1000)} s`;
    await waits.frame();
  }
}

/** A reader for tiles of at most `maxW` × `maxH`, through one pack buffer where the context has them. */
export function floatReader(gl: WebGL2RenderingContext, maxW: number, maxH: number, waits: ReadWaits = PAGE_WAITS): FloatReader {
  const hasPath = typeof gl.fenceSync === "function" && typeof gl.getBufferSubData === "function";
  const buffer = hasPath ? gl.createBuffer() : null;
  if (!buffer) return readNow(gl);
  gl.bindBuffer(gl.PIXEL_PACK_BUFFER, buffer);
  gl.bufferData(gl.PIXEL_PACK_BUFFER, maxW * maxH * 16, gl.STREAM_READ);
  gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
  return {
    async read(w, h, into) {
      // Bound only around each call: the page's own reads into arrays fail while a pack buffer is bound.
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, buffer);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.FLOAT, 0);
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
      const issued = glError(gl);
      if (issued) return issued;
      const sync = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
      if (!sync) return gl.isContextLost() ? LOST : "the GPU gave no fence for the read-back";
      gl.flush();
      try {
        const why = await fenced(gl, sync, waits);
        if (why) return why;
      } finally {
        gl.deleteSync(sync);
      }
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, buffer);
      gl.getBufferSubData(gl.PIXEL_PACK_BUFFER, 0, into, 0, w * h * 4);
      gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
      return gl.isContextLost() ? LOST : glError(gl);
    },
    drop() {
      gl.deleteBuffer(buffer);
    },
  };
}
