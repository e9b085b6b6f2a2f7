#pragma once
// Pieces of the export's filter graphs: tempo chains, long sums, cuts of a
// clip into spans joined again, time-remapped sources, colours in the tool's
// syntax, and whether an export may be smart-rendered. Pure; none fails.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/records/export_clip.h"
#include "media/records/export_spec.h"

namespace qn::media {

// atempo filters joined with "," whose product is `factor` (each within
// 0.5..2). The empty text for a factor that is not positive and finite.
std::string atempo_chain(double factor);

// One expression adding all terms: flat up to 60 terms, else bracketed
// groups of 50, grouped again while more than 60 groups remain.
std::string sum_expr_chunked(std::vector<std::string> terms);

struct MatteSegment {
    double from = 0;  // seconds
    double to = 0;
    std::uint32_t input = 0;  // the encoder input holding the span's matte
};

// Appends one chain per segment, labelled {label}P{i}, and the chain that
// joins them into the gray mask {label}. `margin` (empty, or filters each
// followed by ",") runs on the joined picture before its alpha is taken.
// Appends nothing without segments.
void trim_segment_chains(std::vector<std::string>& chains, const std::vector<MatteSegment>& segments, double fps,
                         std::uint32_t width, std::uint32_t height, std::string_view label,
                         std::string_view margin = {});

// "pad=iw+{2d}:ih+{2d}:{d}:{d}:color=0x00000000,": a transparent margin of
// `d` pixels round the picture; empty for 0.
std::string transparent_margin(std::uint32_t d);

struct EffectSpan {
    double from = 0;  // seconds
    double to = 0;
    std::string filter;  // empty, or ending with ","
};

// "split=n…;" the spans cut, filtered, fitted to width×height and joined,
// ending with "concat=…,": the caller writes the input label before it and
// the rest of the chain after it. Empty without spans.
std::string clip_concat_filter(std::string_view label, const std::vector<EffectSpan>& spans, double fps,
                               std::uint32_t width, std::uint32_t height);

// The chains that cut the clip's source at `input` into one piece per remap
// entry (held, forward or backward), retime each to its span and join them
// as [rmc{k}]. Empty for a clip without remap entries.
std::vector<std::string> source_concat_chain(const ExportClip& clip, std::uint32_t k, std::uint32_t input, double fps);

// "#rrggbb" (trimmed, any letter case) as "0xRRGGBB"; black for all zeros
// and for anything else.
std::string hex_color_to_ffmpeg(std::string_view colour);

// False when anything of the export settings needs the full render: a timecode, a
// changed rate, a fit other than "stretch", colour tags, a format smart
// render cannot copy into, a chosen audio codec, rate or layout, or a
// loudness target.
bool spec_allows_smart_render(const ExportSpec& spec);

}  // namespace qn::media
