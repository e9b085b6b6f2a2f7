#pragma once
// Reading ffprobe's JSON report: the members every reader of it looks at
// the same way, and the one rule for which stream is the picture and
// whether its colours are untagged.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_fwd.h"

namespace qn::media::report {

// A decimal number as the whole text ("10.000000", "-90", "1e3", "inf");
// none for anything else, blanks included.
std::optional<double> decimal(std::string_view text);

// The member of an object; null when the value is no object or lacks it.
const base::json::Value* member(const base::json::Value& object, std::string_view key);
// A text member; empty when absent or not a text.
std::string_view text_of(const base::json::Value& object, std::string_view key);
// The low 32 bits of a non-negative integer member; 0 for anything else.
std::uint32_t dimension(const base::json::Value& stream, std::string_view key);

// "disposition" holds "attached_pic" as the integer 1 (1.0 does not count).
bool is_cover_picture(const base::json::Value& stream);
// The first element of "streams" that is an object of "codec_type" "video"
// and no cover picture; null when there is none.
const base::json::Value* first_video_stream(const base::json::Value& report);

// "color_space" absent, not a text, empty, "unknown" or "reserved".
bool names_no_colour_space(const base::json::Value& stream);
// YUV, not the full-range "yuvj" kind, naming no colour space.
bool is_untagged_yuv(const base::json::Value& stream);

}  // namespace qn::media::report
