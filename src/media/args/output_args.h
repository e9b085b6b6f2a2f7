#pragma once
// The output phase of the export build: the output's own graph statements
// (GIF palette, rate change, size and fit, colour tags), the graph and the
// stream maps, and the options of the export codec up to "-y" and the path.
#include <string>
#include <vector>

#include "media/args/export_build.h"

namespace qn::media {

// The finished argument list; empty for a sound-only run without sound.
std::vector<std::string> finish_output(ExportBuild b);

// "-map" and the label, then the chosen audio codec's options or `fallback`.
void audio_map_args(const std::string& label, const ExportSpec& spec, std::vector<std::string>& args,
                    const std::vector<std::string>& fallback);

}  // namespace qn::media
