// The audio engine's view of a demuxer, apart from the default one so that
// the pool's demuxer can implement it without a circle.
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
