#pragma once
// Small pieces of output options that several encoder runs share.
#include <string>
#include <vector>

namespace qn::media {

// The colour tags of BT.709 in limited range: "-colorspace" "bt709"
// "-color_primaries" "bt709" "-color_trc" "bt709" "-color_range" "tv".
std::vector<std::string> bt709_color_args();

}  // namespace qn::media
