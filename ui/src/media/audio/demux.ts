// What the audio engine needs of the MP4 demuxer and range reader of the
// hardware decoding pool; the pool's module is set here when it is loaded.

/** A file's first audio track: sample table with edit-list times applied. */
export interface AudioTrackIndex {
  rawCodec: string;
  /** The track's esds descriptor, when it has one. */
  esd: { findDescriptor?(tag: number): unknown } | null;
  sr: number;
  channels: number;
  n: number;
  off: ArrayLike<number>;
  len: ArrayLike<number>;
  pts: ArrayLike<number>;
  dur: ArrayLike<number>;
  duration: number;
}

export interface AudioDemuxer {
  /** Indexes the file; rejects with "mp4: …" texts ("mp4: no audio track" when it has none). */
  openAudio(url: string): Promise<AudioTrackIndex>;
  /** Bytes [a, b) of the file and its total size. */
  read(url: string, a: number, b: number): Promise<{ buf: ArrayBuffer; size: number }>;
}

let demuxer: AudioDemuxer | null = null;

export function setAudioDemuxer(d: AudioDemuxer | null): void {
  demuxer = d;
}

export const audioDemuxer = (): AudioDemuxer | null => demuxer;

/** Bytes [a, b) by an HTTP range request; a 200 answer (range ignored) is sliced. */
export async function rangeRead(url: string, a: number, b: number): Promise<{ buf: ArrayBuffer; size: number }> {
  const res = await fetch(url, { headers: { Range: `bytes=${a}-${b - 1}` } });
  if (!res.ok && res.status !== 206) throw new Error(`range ${a}-${b}: HTTP ${res.status}`);
  const buf = await res.arrayBuffer();
  if (res.status === 206) {
    const total = Number((res.headers.get("Content-Range") ?? "").split("/")[1]);
    return { buf, size: Number.isFinite(total) ? total : a + buf.byteLength };
  }
  return { buf: buf.slice(a, Math.min(b, buf.byteLength)), size: buf.byteLength };
}
