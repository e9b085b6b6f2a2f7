// The audio engine's demuxer is the decoding pool's own: the same MP4 reader
// and edit-list times, over the pool's range reads.
import { openMp4, trackSamples } from "../decode/demux";
import type { RangeReader } from "../decode/rangeRead";
import type { AudioDemuxer, AudioTrackIndex } from "./demuxTypes";

type EsdsEntry = { esds?: { esd?: AudioTrackIndex["esd"] } };

export const poolDemuxerOver = (read: RangeReader): AudioDemuxer => ({
  async openAudio(url: string): Promise<AudioTrackIndex> {
    const movie = await openMp4(url, read);
    const track = movie.info.audioTracks[0];
    if (!track) throw new Error("mp4: no audio track");
    const s = trackSamples(movie, track);
    return {
      rawCodec: track.codec,
      esd: (s.entry as unknown as EsdsEntry).esds?.esd ?? null,
      sr: track.audio?.sample_rate ?? 0,
      channels: track.audio?.channel_count ?? 0,
      n: s.n,
      off: s.off,
      len: s.len,
      pts: s.pts,
      dur: s.dur,
      duration: s.duration,
    };
  },
  read,
});
