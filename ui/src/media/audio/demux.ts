// What the audio engine needs of the MP4 demuxer and range reader of the
// hardware decoding pool, which serves by default with the copy worker's reads.
import { workerReader } from "../decode/environment";
import { poolDemuxerOver } from "./poolDemuxer";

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

let demuxer: AudioDemuxer | null = poolDemuxerOver(workerReader);

export function setAudioDemuxer(d: AudioDemuxer | null): void {
  demuxer = d;
}

export const audioDemuxer = (): AudioDemuxer | null => demuxer;

export { rangeRead } from "../decode/rangeRead";
