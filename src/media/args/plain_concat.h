#pragma once
// Plain mode of the export build: the clips' pictures one after another in
// the plain order, the background colour in the gaps, as one concat "[vcat]".
#include "media/args/export_build.h"

namespace qn::media {

void add_plain_concat(ExportBuild& b);

// Appends the background-coloured gap of `gap` seconds "[pg{k}]" and its label.
void plain_gap_filler(const ExportBuild& b, double gap, std::size_t k, std::vector<std::string>& statements,
                      std::string& labels);

}  // namespace qn::media
