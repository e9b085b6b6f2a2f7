/*
 * Turns an ffprobe JSON report into a ProbeInfo and writes that record out as JSON. The parser
 * takes the container's duration first, then walks the streams in order and hands each to the
 * video or audio reader, which fill the one shared record. Later video streams overwrite the
 * picture fields, whereas the duration and the audio codec keep the first usable value. Missing or
 * unreadable values fall back to defaults instead of raising an error.
 */
#include "media/records/probe_info.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "media/probe/alpha_decoder.h"
#include "media/probe/probe_report.h"

namespace qn::media {

namespace json = base::json;
using report::dimension;
using report::member;
using report::text_of;

namespace {

// A number written as text; 0 when absent, not text or not a number.
double number_text(const json::Value& object, std::string_view key) {
    const json::Value* value = member(object, key);
    if (value == nullptr || !value->is_string()) return 0;
    return report::decimal(value->get_ref<const std::string&>()).value_or(0);
}

// "30000/1001" → 29.97…; a missing numerator counts as 0, a missing or
// unreadable denominator as 1, a denominator of 0 gives 0.
double frame_rate(const json::Value& stream, std::string_view key) {
    const std::string_view text = text_of(stream, key);  // missing: empty, which reads as 0 like "0/0"
    const auto slash = text.find('/');
    const std::string_view num = text.substr(0, slash);
    std::string_view den = "1";
    if (slash != std::string_view::npos) den = text.substr(slash + 1, text.find('/', slash + 1) - slash - 1);
    const double n = report::decimal(num).value_or(0);
    const double d = report::decimal(den).value_or(1);
    return d == 0 ? 0 : n / d;
}

// Rounds to whole degrees and clamps to the int32 range, so -90.5 gives -91. NaN is caught first
// because it would pass both range checks, and casting it to an integer is undefined.
std::int32_t whole_degrees(double degrees) {
    if (std::isnan(degrees)) return 0;
    const double rounded = std::round(degrees);  // halves away from zero
    if (rounded <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// The display matrix's rotation, else the old "rotate" tag, else 0.
std::int32_t rotation_of(const json::Value& stream) {
    // Side data entries without a numeric rotation are passed over; the first that has one
    // decides, even if it is 0.
    if (const json::Value* side = member(stream, "side_data_list"); side != nullptr && side->is_array()) {
        for (const auto& entry : *side) {
            const json::Value* rotation = member(entry, "rotation");
            if (rotation != nullptr && rotation->is_number()) return whole_degrees(rotation->get<double>());
        }
    }
    if (const json::Value* tags = member(stream, "tags"); tags != nullptr) {
        const json::Value* rotate = member(*tags, "rotate");
        if (rotate != nullptr && rotate->is_string()) {
            if (auto degrees = report::decimal(base::text::trim_unicode(rotate->get_ref<const std::string&>()))) {
                return whole_degrees(*degrees);
            }
        }
    }
    return 0;
}

// Matches by substring, so one mark covers a family of formats: "yuva" finds yuva420p as well as
// yuva444p10le.
bool carries_alpha(std::string_view pix_fmt) {
    static constexpr std::array<std::string_view, 10> marks = {"rgba", "bgra",  "argb", "abgr", "yuva",
                                                               "gbrap", "ya8", "ya16", "pal8", "rgba64"};
    for (std::string_view mark : marks) {
        if (pix_fmt.find(mark) != std::string_view::npos) return true;
    }
    return false;
}

void read_video(const json::Value& stream, ProbeInfo& info) {
    info.has_video = true;
    info.width = dimension(stream, "width");
    info.height = dimension(stream, "height");
    info.codec = text_of(stream, "codec_name");
    info.profile = text_of(stream, "profile");
    info.pix_fmt = text_of(stream, "pix_fmt");
    info.rotation = rotation_of(stream);
    // A VP8/VP9 alpha plane shows only in the tag: the pixel format says yuv420p.
    info.alpha = carries_alpha(info.pix_fmt) || tags_alpha_mode(stream);
    // An average of "0/0" reads as 0, and the base rate then stands in for it.
    const double avg = frame_rate(stream, "avg_frame_rate");
    const double base_rate = frame_rate(stream, "r_frame_rate");
    info.fps = avg > 0 ? avg : base_rate;
    // Rates more than 2% apart count as variable: 25 against 24 differs by 0.04 and does, 30
    // against 29.97 differs by 0.001 and does not.
    info.vfr = avg > 0 && base_rate > 0 && std::abs(base_rate - avg) / base_rate > 0.02;
    // Only fills a gap: a duration from the container or an earlier video stream stays.
    if (info.duration == 0) info.duration = number_text(stream, "duration");
}

void read_audio(const json::Value& stream, ProbeInfo& info) {
    info.has_audio = true;
    // The first audio stream that names a codec wins; later ones leave it alone.
    if (info.audio_codec.empty()) info.audio_codec = text_of(stream, "codec_name");
}

}  // namespace

void write_probe_info(const ProbeInfo& info, std::string& out) {
    json::Record object = json::Record::object();
    // The fold visits the field table from left to right, so a new table row is written without a
    // change here.
    std::apply([&](const auto&... field) { ((object[std::string(field.key)] = info.*(field.member)), ...); },
               ProbeInfo::fields);
    out.append(json::write(object));
}

ProbeInfo parse_probe_json(const json::Value& report) {
    ProbeInfo info;
    // Must run before the stream loop, since read_video takes a stream's duration only while this
    // one is still 0.
    if (const json::Value* format = member(report, "format")) info.duration = number_text(*format, "duration");
    // Judged on the first picture stream, while the last one's values stand.
    if (const json::Value* first = report::first_video_stream(report)) info.untagged = report::is_untagged_yuv(*first);
    const json::Value* streams = member(report, "streams");
    if (streams == nullptr || !streams->is_array()) return info;
    for (const auto& stream : *streams) {
        if (!stream.is_object()) continue;
        const std::string_view type = text_of(stream, "codec_type");
        // A cover picture matches neither branch, so a song with artwork does not get has_video
        // from it.
        if (type == "video" && !report::is_cover_picture(stream)) {
            read_video(stream, info);
        } else if (type == "audio") {
            read_audio(stream, info);
        }
    }
    return info;
}

}  // namespace qn::media
