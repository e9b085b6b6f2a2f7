/*
 * Small tolerant readers over ffprobe's JSON: a missing member or one of the wrong type yields
 * null, empty or 0, so callers can chain them without checking first. member is the base of the
 * others, and first_video_stream and is_untagged_yuv build the shared stream rules on top. The
 * pointers and text views returned point into the report, which must outlive them unchanged.
 */
#include "media/probe/probe_report.h"

#include <charconv>
#include <system_error>

#include "base/json.h"

namespace qn::media::report {

namespace json = base::json;

std::optional<double> decimal(std::string_view text) {
    // from_chars refuses a leading "+", so one is dropped, but "+-5" keeps its sign and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checking `end` refuses trailing text: "10s" stops at the "s" and gives none. A value out of
    // double's range fails through `ec`.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string_view text_of(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    if (value == nullptr || !value->is_string()) return {};
    return value->get_ref<const std::string&>();
}

std::uint32_t dimension(const json::Value& stream, std::string_view key) {
    const json::Value* value = member(stream, key);
    if (value == nullptr || !value->is_number_unsigned()) return 0;
    // Wider values wrap instead of being clamped: 4294967297 becomes 1.
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

bool is_cover_picture(const json::Value& stream) {
    const json::Value* disposition = member(stream, "disposition");
    if (disposition == nullptr) return false;
    const json::Value* attached = member(*disposition, "attached_pic");
    if (attached == nullptr || !attached->is_number_integer()) return false;
    // Read in the type the number is stored as, so a large unsigned value is not forced through a
    // signed one.
    return attached->is_number_unsigned() ? attached->get<std::uint64_t>() == 1 : attached->get<std::int64_t>() == 1;
}

const json::Value* first_video_stream(const json::Value& report) {
    const json::Value* streams = member(report, "streams");
    if (streams == nullptr || !streams->is_array()) return nullptr;
    for (const auto& stream : *streams) {
        if (stream.is_object() && text_of(stream, "codec_type") == "video" && !is_cover_picture(stream)) return &stream;
    }
    return nullptr;
}

bool names_no_colour_space(const json::Value& stream) {
    const std::string_view name = text_of(stream, "color_space");
    return name.empty() || name == "unknown" || name == "reserved";
}

bool is_untagged_yuv(const json::Value& stream) {
    const std::string_view pix_fmt = text_of(stream, "pix_fmt");
    // "yuvj420p" also begins with "yuv", hence the second test. Formats with alpha such as
    // "yuva420p" do count.
    return pix_fmt.starts_with("yuv") && !pix_fmt.starts_with("yuvj") && names_no_colour_space(stream);
}

}  // namespace qn::media::report
