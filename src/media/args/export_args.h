#pragma once
// The whole argument list of one encoder run for an export: global options,
// every input, one filter graph, the output options and the output path.
// Only builds texts; never fails. The runner moves a long graph into a script.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/args/export_build.h"
#include "media/records/clip_parts.h"

namespace qn::media {

// A present plain order (an empty one too) makes the video by plain
// concatenation, or none; absent means every video clip gets its own chain.
// `processors` is the count of processors the encoder may run on.
std::vector<std::string> build_export_args(const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                           const std::vector<ExportAdjust>& adjust, std::string_view encoder,
                                           std::string_view output, PlainOrder plain_order, unsigned processors);

// The same with the processors this process may run on.
std::vector<std::string> build_export_args(const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                           const std::vector<ExportAdjust>& adjust, std::string_view encoder,
                                           std::string_view output, PlainOrder plain_order);

// Registers the effect images with a path and a label as extra inputs and
// appends their format statements; answers the graph name of each label.
LabelNames add_image_inputs(ExportBuild& b, const std::vector<FxImage>& images);

// Splits the current picture once for every limited adjustment whose branch
// starts at position `p`, keeping "[pre{a}]" per adjustment and "[prec{p}]".
void split_for_limited_adjustments(ExportBuild& b, std::size_t p);

// The encoder's thread count: half the processors in the background (at
// least 1; an unknown count, 0, counts as 4), else none: the user's export
// leaves its threads to the encoder, whose filter graph then slices by the
// processors it may run on, as the page's keyer expects.
std::optional<unsigned> encoder_thread_count(bool background, unsigned processors);

// The six thread options of a background run, or nothing. Before the
// inputs, "-threads" binds only the first input's decoder.
std::vector<std::string> thread_args(bool background, unsigned processors);

// A background run's "-threads" among the output's options, before the
// closing "-y" and path, where it reaches the encoder; nothing otherwise.
void add_output_threads(std::vector<std::string>& args, bool background, unsigned processors);

}  // namespace qn::media
