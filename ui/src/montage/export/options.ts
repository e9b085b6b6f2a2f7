// The export options record the dialog keeps and the render queue stores
// with each item, with its defaults; nothing here reads the montage, so the
// project's normaliser can use it.
import type { RateMode } from "./codecs";

/** The record the export dialog keeps for the run of the application. */
export interface ExportOptions {
  codec: string;
  profile?: string;
  depth: string;
  quality: "high" | "normal" | "light" | "custom";
  rateMode: RateMode | "size";
  mbps: number;
  maxMbps: number;
  bitrate: number;
  gop: number;
  alpha: boolean;
  useHw: boolean;
  smart: boolean;
  sizeMode: "comp" | "50" | "25" | "custom";
  outW: number;
  outH: number;
  outFit: "fit" | "fill" | "stretch";
  outFps: number;
  fitMb: number;
  colorTags: "" | "709full" | "srgb";
  audio: boolean;
  audioCodec: string;
  audioHz: number;
  audioCh: number;
  audioKbps: number;
  loudness: number;
  gifFps: number;
  gifWidth: number;
  gifLoop: boolean;
}

export const DEFAULT_EXPORT_OPTIONS: Readonly<ExportOptions> = {
  codec: "h264",
  depth: "8",
  quality: "normal",
  rateMode: "quality",
  mbps: 10,
  maxMbps: 15,
  bitrate: 12000,
  gop: 0,
  alpha: true,
  useHw: true,
  smart: true,
  sizeMode: "comp",
  outW: 0,
  outH: 0,
  outFit: "fit",
  outFps: 0,
  fitMb: 50,
  colorTags: "",
  audio: true,
  audioCodec: "",
  audioHz: 0,
  audioCh: 0,
  audioKbps: 0,
  loudness: 0,
  gifFps: 15,
  gifWidth: 720,
  gifLoop: true,
};
