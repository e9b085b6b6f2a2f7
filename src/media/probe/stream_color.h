#pragma once
// What the export's colour check reads from a source's probe report: the
// picture's size and whether it is plain BT.709 as the export writes it.
#include <cstdint>
#include <tuple>

#include "base/fields.h"
#include "base/json_fwd.h"

namespace qn::media {

struct StreamColor {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 8-bit 4:2:0 YUV in BT.709 limited range, or carrying no tag that says otherwise.
    bool plain_709 = false;
    static constexpr auto fields = std::tuple{base::field("width", &StreamColor::width),
                                              base::field("height", &StreamColor::height),
                                              base::field("plain_709", &StreamColor::plain_709)};
    bool operator==(const StreamColor&) const = default;
};

// Of the first picture stream (no cover picture); all 0 and false without one.
StreamColor parse_stream_color(const base::json::Value& report);

// The first picture stream is untagged YUV: the judgement of ProbeInfo's
// `untagged`, for callers that hold only the report.
bool first_video_stream_pix_fmt(const base::json::Value& report);

}  // namespace qn::media
