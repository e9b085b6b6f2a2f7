#pragma once
// Plain mode of the export build: the clips' pictures one after another in
// the plain order, the background colour in the gaps, as one concat "[vcat]".
#include "media/args/export_build.h"

namespace qn::media {

void add_plain_concat(ExportBuild& b);

// "fps={fps}," then, when `fit`, the picture scaled into w×h, padded with
// the background, converted to BT.709 limited-range yuv420p; then
// "setsar=1,". An untagged source is read as BT.709.
std::string plain_fit(std::uint32_t w, std::uint32_t h, double fps, std::string_view bg, bool untagged,
                      bool fit = true);

// Appends the background-coloured gap of `gap` seconds "[pg{k}]" and its label.
void plain_gap_filler(const ExportBuild& b, double gap, std::size_t k, std::vector<std::string>& statements,
                      std::string& labels);

}  // namespace qn::media
