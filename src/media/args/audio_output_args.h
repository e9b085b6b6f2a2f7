#pragma once
// The audio options of an export output from the chosen audio codec, rate
// and channel count. Pure; never fails.
#include <string>
#include <string_view>
#include <vector>

#include "media/records/export_spec.h"

namespace qn::media {

// The codec's options ("aac", "mp3", "opus", "flac", "pcm16", "pcm24",
// "pcm32f", matched exactly) or a copy of `defaults`, then "-ar" (44100 or
// 48000 as asked, 48000 for a loudness target, only 48000 for Opus) and
// "-ac" for one or two channels.
std::vector<std::string> audio_codec_args(const ExportSpec& spec, std::string_view codec,
                                          const std::vector<std::string>& defaults);

}  // namespace qn::media
