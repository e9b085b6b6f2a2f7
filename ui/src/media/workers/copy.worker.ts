// Plane copies of decoded frames and byte-range reads off the page thread.
type In = { id: number; frame: VideoFrame; type?: undefined } | { id: number; type: "range"; url: string; a: number; b: number };

const post = (m: unknown, t: Transferable[] = []) => (self as unknown as Worker).postMessage(m, t);

async function answer(m: In): Promise<void> {
  if (m.type === "range") {
    const res = await fetch(m.url, { headers: { Range: `bytes=${m.a}-${m.b - 1}` } });
    if (!res.ok) throw new Error(`range ${res.status}`);
    const buf = await res.arrayBuffer();
    const total = Number(/\/(\d+)$/.exec(res.headers.get("Content-Range") ?? "")?.[1] ?? buf.byteLength);
    return post({ id: m.id, ok: true, buf, size: total }, [buf]);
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
