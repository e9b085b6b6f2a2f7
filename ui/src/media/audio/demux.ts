// What the audio engine needs of the MP4 demuxer and range reader of the
// hardware decoding pool, which serves by default with the copy worker's reads.
import { workerReader } from "../decode/environment";
import type { AudioDemuxer } from "./demuxTypes";
import { poolDemuxerOver } from "./poolDemuxer";

export type { AudioDemuxer, AudioTrackIndex } from "./demuxTypes";

let demuxer: AudioDemuxer | null = poolDemuxerOver(workerReader);

export function setAudioDemuxer(d: AudioDemuxer | null): void {
  demuxer = d;
}

export const audioDemuxer = (): AudioDemuxer | null => demuxer;

export { rangeRead } from "../decode/rangeRead";
