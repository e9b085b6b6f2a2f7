// Float samples to signed 16-bit little-endian PCM, gathered into blocks of
// a fixed number of samples.
export function toPcm16(samples: Float32Array, out: DataView, at: number): void {
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]!));
    out.setInt16(at + i * 2, Math.round(v < 0 ? v * 0x8000 : v * 0x7fff), true);
  }
}

export class PcmPacker {
  private block: ArrayBuffer;
  private filled = 0;

  constructor(private readonly samples: number) {
    this.block = new ArrayBuffer(samples * 2);
  }

  /** The blocks that this push filled. */
  push(input: Float32Array): ArrayBuffer[] {
    const full: ArrayBuffer[] = [];
    let from = 0;
    while (from < input.length) {
      const take = Math.min(this.samples - this.filled, input.length - from);
      toPcm16(input.subarray(from, from + take), new DataView(this.block), this.filled * 2);
      this.filled += take;
      from += take;
      if (this.filled === this.samples) {
        full.push(this.block);
        this.block = new ArrayBuffer(this.samples * 2);
        this.filled = 0;
      }
    }
    return full;
  }

  /** What is gathered so far, or null when nothing is. */
  flush(): ArrayBuffer | null {
    if (this.filled === 0) return null;
    const rest = this.block.slice(0, this.filled * 2);
    this.filled = 0;
    return rest;
  }
}
