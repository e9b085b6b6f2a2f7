import { describe, expect, it } from "vitest";
import { bufferReader, fixture } from "../decode/decoder.test-util";
import { indexVideo, openMp4 } from "../decode/demux";
import { trackInits } from "./fragmentInit";

const hasEditList = (bytes: ArrayBuffer) => new TextDecoder("latin1").decode(new Uint8Array(bytes)).includes("elst");

describe("init segments for the Media Source", () => {
  it.each([
    // B-frames: the samples' pictures start two frames late, the edit list takes them back to 0.
    ["bframes.mp4"],
    // An empty first edit: the picture starts 0.5 s in.
    ["lead.mp4"],
  ])("%s: goes without its edit list and shifts its buffer to the file's first picture time", async (name) => {
    const movie = await openMp4("x", bufferReader(fixture(name)));
    const track = movie.info.tracks[0]!;
    movie.file.setSegmentOptions(track.id, "buffer", { nbSamples: 10 });
    const samples = movie.file.getTrackById(track.id).samples ?? [];
    const firstShown = Math.min(...samples.map((x) => x.cts)) / track.timescale;
    const inits = trackInits(movie.file, movie.info);
    expect(inits).toHaveLength(1);
    expect(inits[0]).toMatchObject({ id: track.id, user: "buffer" });
    expect(hasEditList(inits[0]!.buffer)).toBe(false);
    // Where the decoders, which apply the edit list themselves, show the first frame.
    const ix = await indexVideo("x", bufferReader(fixture(name)));
    expect(firstShown + inits[0]!.offset).toBeCloseTo(ix.ptsSorted[0]!, 6);
    expect(inits[0]!.offset).not.toBe(0);
    // The parsed file keeps its edit list.
    expect(movie.file.getTrackById(track.id).edts).toBeDefined();
  });
});
