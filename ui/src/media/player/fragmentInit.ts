// The init segments of an MP4 that is cut into fragments for a Media Source.
// This view's player ignores an edit list in an init segment: a file whose
// pictures start after its first sample's time (B-frames shift them by two
// frames) would show every frame that much early. So the init segments go
// without their edit lists, and each track's shift becomes its buffer's
// timestamp offset: the element's times are then the file's own.
import type { ISOFile, Movie } from "mp4box";
import { editOf } from "../decode/demux";

export interface TrackInit {
  id: number;
  /** What the track's segments are addressed to (its source buffer). */
  user: unknown;
  buffer: ArrayBuffer;
  /** Seconds to add to the track's sample times: the timestamp offset of its buffer. */
  offset: number;
}

type Trak = ReturnType<ISOFile["getTrackById"]>;

function withoutEdits<T>(traks: Trak[], body: () => T): T {
  const kept = traks.map((trak) => ({ trak, edts: trak.edts, boxes: trak.boxes }));
  for (const { trak } of kept) {
    delete trak.edts;
    if (trak.boxes) trak.boxes = trak.boxes.filter((b) => b.type !== "edts");
  }
  try {
    return body();
  } finally {
    for (const { trak, edts, boxes } of kept) {
      if (edts) trak.edts = edts;
      if (boxes) trak.boxes = boxes;
    }
  }
}

/** The per-track init segments of the tracks set up for segmentation, each with its offset. */
export function trackInits(file: ISOFile, info: Pick<Movie, "timescale">): TrackInit[] {
  const traks = file.moov?.traks ?? [];
  const inits = withoutEdits(traks, () => file.initializeSegmentation("per-track"));
  return inits.map(({ id, user, buffer }) => {
    const trak = file.getTrackById(id);
    const { lead, media } = editOf(trak as never, info.timescale, trak?.mdia?.mdhd?.timescale ?? 0);
    return { id, user, buffer, offset: lead - media };
  });
}
