// Sound as the voice features move it: Float32 blocks to 16-bit PCM and
// back, base 64 in slices, the WAV wrapping of a clip, and streamed
// 24 kHz pieces whose odd trailing byte waits for the next piece.

export const VOICE_RATE = 24_000;

/** Clamped to −1..1; negative values × 32768, positive × 32767. */
export function floatTo16(samples: Float32Array): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]!));
    out[i] = v < 0 ? Math.round(v * 32768) : Math.round(v * 32767);
  }
  return out;
}

export function joinBlocks(blocks: readonly Float32Array[]): Float32Array {
  const out = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
  let at = 0;
  for (const b of blocks) {
    out.set(b, at);
    at += b.length;
  }
  return out;
}

/** Little-endian bytes of the samples. */
export function pcmBytes(samples: Int16Array): Uint8Array {
  const out = new Uint8Array(samples.length * 2);
  const view = new DataView(out.buffer);
  samples.forEach((s, i) => view.setInt16(i * 2, s, true));
  return out;
}

/** Base 64 built in slices, so a long clip never makes one huge argument list. */
export function toBase64(bytes: Uint8Array, slice: number): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += slice) text += String.fromCharCode(...bytes.subarray(i, i + slice));
  return btoa(text);
}

export function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

/** A 16-bit PCM WAV file: the 44-byte header, then the samples. */
export function wavFile(data: Uint8Array, rate: number, channels = 1): Uint8Array {
  const out = new Uint8Array(44 + data.length);
  const view = new DataView(out.buffer);
  const ascii = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, "RIFF");
  view.setUint32(4, 36 + data.length, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channels * 2, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  ascii(36, "data");
  view.setUint32(40, data.length, true);
  out.set(data, 44);
  return out;
}

/** Streamed s16le pieces to Float32 samples; a piece's odd last byte is kept for the next one. */
export class PcmStream {
  private carry: number | null = null;

  push(piece: Uint8Array): Float32Array {
    let bytes = piece;
    if (this.carry !== null) {
      bytes = new Uint8Array(piece.length + 1);
      bytes[0] = this.carry;
      bytes.set(piece, 1);
      this.carry = null;
    }
    const whole = bytes.length - (bytes.length % 2);
    if (whole < bytes.length) this.carry = bytes[bytes.length - 1]!;
    const view = new DataView(bytes.buffer, bytes.byteOffset, whole);
    const out = new Float32Array(whole / 2);
    for (let i = 0; i < out.length; i++) out[i] = view.getInt16(i * 2, true) / 32768;
    return out;
  }

  reset(): void {
    this.carry = null;
  }

  get pending(): boolean {
    return this.carry !== null;
  }
}
