#pragma once
// VP8 and VP9 keep their alpha in a side plane that ffmpeg's own decoders
// drop (the stream reports yuv420p and an "alpha_mode" tag): only libvpx
// decodes it, and only when it is named before the input.
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qn::media {

// The stream's "tags" hold "alpha_mode" "1" (the key in any letter case).
bool tags_alpha_mode(const base::json::Value& stream);

// The decoder that keeps the alpha of a stream with that tag: "libvpx-vp9"
// for "vp9", "libvpx" for "vp8"; empty for every other stream.
std::string alpha_decoder(const base::json::Value& stream);
std::string alpha_decoder(std::string_view codec, bool alpha_mode);

// "-c:v" and the decoder before "-i" when `decoder` is not empty.
void add_input_decoder(std::vector<std::string>& args, const std::string& decoder);

}  // namespace qn::media
