#pragma once
// The audio side of the export build: one chain per sounding clip "[a{i}]"
// (speed or ramp, volume, effects, fades, place on the timeline), the mix
// "[aout]" and the loudness normalisation "[aln]".
#include <string>
#include <string_view>

#include "media/args/export_build.h"

namespace qn::media {

// Appends clip i's audio statements and its label when the clip sounds.
void add_clip_audio(ExportBuild& b, std::size_t i);

// The mix of the labelled clips, then the loudness target when one is set.
void add_audio_mix(ExportBuild& b);

// The statement with the clip's source text `source` resampled from its
// first sample on when the export asks to fix audio sync.
std::string fix_audio_source(const ExportSpec& spec, std::string_view source, std::size_t input,
                             std::string statement);

// The clip's length on the export timeline, seconds.
double clip_timeline_length(const ExportClip& clip);

}  // namespace qn::media
