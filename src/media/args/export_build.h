#pragma once
// The working state of one export argument build, shared by its phases
// (inputs, plain mode, audio graph, output). Lives for one call only; the
// graph statements are only appended.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/args/graph_values.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"

namespace qn::media {

using PlainOrder = std::optional<std::vector<std::size_t>>;

struct MatteRecord {
    bool has = false;
    std::optional<std::size_t> file;  // extra index of a single matte file
};

struct ExportBuild {
    ExportBuild(const ExportSpec& spec_, const std::vector<ExportClip>& clips_, const std::vector<ExportAdjust>& adjust_,
                std::string_view encoder_, std::string_view output_, const PlainOrder& plain_order_)
        : spec(spec_), clips(clips_), adjust(adjust_), encoder(encoder_), output(output_), plain_order(plain_order_) {}

    const ExportSpec& spec;
    const std::vector<ExportClip>& clips;
    const std::vector<ExportAdjust>& adjust;
    std::string_view encoder;
    std::string_view output;
    const PlainOrder& plain_order;

    // Prologue values.
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    double fps = 0;
    double total = 0.04;  // at least 0.04 s
    bool image_like = false;
    bool transparent = false;
    // False for runs that only make the audio mix: they get no picture-only
    // inputs or statements, which would stay unconnected.
    bool picture = true;

    std::vector<std::string> args;
    std::vector<std::string> graph;
    std::vector<std::string> extra_inputs;  // extra input k is input first_extra() + k
    std::map<std::size_t, std::pair<double, std::uint32_t>> sequences;  // extra index → (rate, start)

    std::vector<MatteRecord> clip_mattes;
    std::vector<std::vector<std::size_t>> clip_matte_files;
    std::vector<std::optional<std::size_t>> clip_masks;  // opacity mask number
    std::vector<LabelNames> clip_labels;    // the graph names of each owner's images
    std::vector<LabelNames> adjust_labels;
    std::vector<MatteRecord> adjust_mattes;
    std::vector<std::vector<std::size_t>> adjust_matte_files;
    std::vector<std::optional<std::string>> canvas_labels;  // "trkb{a}"
    std::vector<std::optional<std::string>> branch_labels;  // "pre{a}"
    std::size_t adjust_cursor = 0;  // the next adjustment that may be applied

    std::vector<std::size_t> matte_uses;   // per clip: users of it as a track matte
    std::vector<std::size_t> matte_copy;   // per clip: its copy of its track matte

    std::string current = "0:v";  // the picture composited so far
    std::vector<std::string> audio_labels;
    std::string audio_out = "[aout]";

    // Input 0 is the background when the graph reads it; the clips follow.
    std::size_t first_clip = 1;
    std::size_t clip_input(std::size_t i) const { return first_clip + i; }
    std::size_t first_extra() const { return first_clip + clips.size(); }
};

// The statement joined with ";", as the "-filter_complex" value.
std::string joined_graph(const std::vector<std::string>& statements);

}  // namespace qn::media
