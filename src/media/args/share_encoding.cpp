/*
 * Appends fixed ffmpeg output options to a caller's argument list, leaving whatever is already
 * there in front.
 */
#include "media/args/share_encoding.h"

#include <array>
#include <string_view>

namespace qn::media {

void share_h264_args(std::vector<std::string>& args) {
    // Each option is directly followed by its value, so entries stay in pairs.
    static constexpr std::array<std::string_view, 18> block = {
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "28", "-g", "12", "-sc_threshold",
        "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "128k",
    };
    args.insert(args.end(), block.begin(), block.end());
}

void no_reordered_frames(std::vector<std::string>& args) { args.insert(args.end(), {"-bf", "0"}); }

}  // namespace qn::media
