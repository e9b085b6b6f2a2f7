// Plane copies of decoded frames and byte-range reads off the page thread.
import { rangeRead } from "../decode/rangeRead";

type In = { id: number; frame: VideoFrame; type?: undefined } | { id: number; type: "range"; url: string; a: number; b: number };

const post = (m: unknown, t: Transferable[] = []) => (self as unknown as Worker).postMessage(m, t);

async function answer(m: In): Promise<void> {
  if (m.type === "range") {
    const { buf, size } = await rangeRead(m.url, m.a, m.b);
    return post({ id: m.id, ok: true, buf, size }, [buf]);
  }
  const frame = m.frame;
  try {
    const buf = new ArrayBuffer(frame.allocationSize());
    const layout = await frame.copyTo(buf);
    post({ id: m.id, ok: true, buf, layout: layout.map((p) => ({ offset: p.offset, stride: p.stride })) }, [buf]);
  } finally {
    frame.close();
  }
}

self.onmessage = (e: MessageEvent<In>) => {
  answer(e.data).catch((err: unknown) => post({ id: e.data.id, ok: false, error: err instanceof Error ? err.message : String(err) }));
};
