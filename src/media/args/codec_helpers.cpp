#include "media/args/codec_helpers.h"

namespace qn::media {

std::vector<std::string> bt709_color_args() {
    return {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"};
}

}  // namespace qn::media
