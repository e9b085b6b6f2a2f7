/*
 * Judges a source's colours from its probe report, using the first picture stream for both
 * questions.
 */
#include "media/probe/stream_color.h"

#include <string_view>

#include "media/probe/probe_report.h"

namespace qn::media {

namespace json = base::json;

StreamColor parse_stream_color(const json::Value& probe) {
    const json::Value* stream = report::first_video_stream(probe);
    if (stream == nullptr) return {};
    StreamColor color;
    color.width = report::dimension(*stream, "width");
    color.height = report::dimension(*stream, "height");
    const std::string_view space = report::text_of(*stream, "color_space");
    const std::string_view range = report::text_of(*stream, "color_range");
    // The pixel format must be present and exact, while space and range may be missing. "yuv420p"
    // with no tags passes; the same with range "pc" fails, and so does "yuv420p10le".
    color.plain_709 = report::text_of(*stream, "pix_fmt") == "yuv420p" &&
                      (space == "bt709" || report::names_no_colour_space(*stream)) &&
                      (range.empty() || range == "tv" || range == "unknown");
    return color;
}

// Answers whether that stream is untagged YUV, not what its format is; without a picture stream
// the answer is false.
bool first_video_stream_pix_fmt(const json::Value& probe) {
    const json::Value* stream = report::first_video_stream(probe);
    return stream != nullptr && report::is_untagged_yuv(*stream);
}

}  // namespace qn::media
