/*
 * Asks ffprobe once about a source's first video stream and its packets, and turns the JSON into
 * what is needed to plan stream copies. Packet times are shifted to the container's start, and the
 * keyframes among them are reduced to those where a copy can begin cleanly. Missing or odd members
 * fall back to zero or empty text, which later checks treat as unsuitable or unspecified. Only a
 * failed run, unreadable JSON or a report without video leaves the source record empty.
 */
#include "media/export/smart_probe.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "base/number_like.h"
#include "media/args/graph_values.h"
#include "media/encoder/tool_process.h"
#include "media/probe/probe_report.h"

namespace qn::media {

namespace {

// Wrapped as a JSON string so that the shared rule for numeric text decides what counts as a
// number.
std::optional<double> number_in(std::string_view text) {
    return base::json_is_number_like(base::json::Value(std::string(text)));
}

std::string text_member(const base::json::Value& object, const char* key) {
    if (!object.contains(key) || !object[key].is_string()) return {};
    return object[key].get<std::string>();
}

// Low 32 bits of a non-negative integer; 0 for anything else.
std::uint32_t size_member(const base::json::Value& object, const char* key) {
    if (!object.contains(key)) return 0;
    const auto& v = object[key];
    if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v.get<std::int64_t>());
    return 0;
}

// The pointer leads into `report`, which has to outlive it. Cover pictures are not passed over
// here.
const base::json::Value* first_video_stream(const base::json::Value& report) {
    if (!report.is_object() || !report.contains("streams") || !report["streams"].is_array()) return nullptr;
    for (const auto& s : report["streams"]) {
        if (s.is_object() && s.contains("codec_type") && s["codec_type"] == "video") return &s;
    }
    return nullptr;
}

// The pixel format must match exactly, while space and range may be unset. Full range ("pc") and a
// space such as "smpte170m" are refused.
bool colour_ok(const base::json::Value& stream) {
    const std::string space = text_member(stream, "color_space");
    const std::string range = text_member(stream, "color_range");
    return text_member(stream, "pix_fmt") == "yuv420p" &&
           (space.empty() || space == "bt709" || space == "unknown" || space == "reserved") &&
           (range.empty() || range == "tv" || range == "unknown");
}

// Where "-ss" counts from: the container's start, which lies before the
// video's when the video begins later than the other streams; packet times
// are read against it so that a copy's seek lands on its keyframe.
double origin_of(const base::json::Value& report, const base::json::Value& stream) {
    if (report.contains("format") && report["format"].is_object()) {
        if (auto start = number_in(text_member(report["format"], "start_time"))) return *start;
    }
    return number_in(text_member(stream, "start_time")).value_or(0);
}

}  // namespace

// "30000/1001" gives about 29.97 and "25" gives 25. ffprobe's "0/0" for an unknown rate gives 0
// through the test on the divisor.
double parse_frame_rate(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return number_in(text).value_or(0);
    const double a = number_in(text.substr(0, slash)).value_or(0);
    const double b = number_in(text.substr(slash + 1)).value_or(0);
    return b > 0 ? a / b : 0;
}

std::optional<SmartPacket> parse_packet_line(const base::json::Value& packets, std::size_t& position,
                                             double start_time) {
    if (!packets.is_array()) return std::nullopt;
    while (position < packets.size()) {
        // Moves on before the element is examined, so a skipped one is not met again and the
        // caller's loop comes to an end.
        const auto& p = packets[position++];
        if (!p.is_object() || !p.contains("pts_time") || !p["pts_time"].is_string()) continue;
        const auto pts = number_in(p["pts_time"].get<std::string>());
        if (!pts) continue;
        const std::string flags = text_member(p, "flags");
        // ffprobe marks a keyframe with 'K' in the flags. With a start of 1.4, a packet at 3.4
        // gets the time 2.0.
        return SmartPacket{*pts - start_time, flags.find('K') != std::string::npos};
    }
    return std::nullopt;
}

// Packets come in decoding order, so a frame that follows a keyframe but is shown before it may
// need frames from the previous group, and a copy begun there would lack them. With a keyframe at
// 2.0 followed by a packet at 1.96, the point 2.0 is left out; if all followers lie later, it is
// kept.
std::vector<double> smart_cut_points(const std::vector<SmartPacket>& packets) {
    std::vector<double> out;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (!packets[i].keyframe) continue;
        const double k = packets[i].time;
        bool leading = false;
        for (std::size_t j = i + 1; j < packets.size() && !packets[j].keyframe; ++j) {
            // The small margin keeps rounding in the time texts from looking like an earlier
            // frame.
            if (packets[j].time < k - 0.000001) {
                leading = true;
                break;
            }
        }
        if (!leading) out.push_back(k);
    }
    // The planner searches this list from both ends and by bisection, which needs ascending order.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<SmartSource> parse_smart_source(const base::json::Value& report) {
    const base::json::Value* stream = first_video_stream(report);
    if (!stream) return std::nullopt;
    SmartSource s;
    s.rate = parse_frame_rate(text_member(*stream, "r_frame_rate"));
    const double average = parse_frame_rate(text_member(*stream, "avg_frame_rate"));
    const double start = origin_of(report, *stream);
    std::vector<SmartPacket> packets;
    // Gives the reference below something lasting to bind to when the report has no packet list;
    // the source then has no cut points and nothing is copied from it.
    static const base::json::Value none = base::json::Value::array();
    const auto& list = report.contains("packets") && report["packets"].is_array() ? report["packets"] : none;
    std::size_t position = 0;
    while (auto p = parse_packet_line(list, position, start)) packets.push_back(*p);
    s.codec_name = text_member(*stream, "codec_name");
    s.width = size_member(*stream, "width");
    s.height = size_member(*stream, "height");
    // Both rates must agree: 30 against an average of 29.97 differs by 0.03 and counts as
    // variable. An unreadable rate is 0 and fails as well.
    s.constant_rate = s.rate > 0 && std::abs(s.rate - average) < 0.01;
    s.colour_ok = colour_ok(*stream);
    s.cut_points = smart_cut_points(packets);
    return s;
}

// The listed entries are the packet and container fields that the parser reads; a reader for
// another one needs it added here.
std::vector<std::string> smart_probe_args(const std::string& source) {
    return {"-v", "error", "-select_streams", "v:0", "-print_format", "json", "-show_streams",
            "-show_entries", "packet=pts_time,flags:format=start_time", "-i", encoder_path(source)};
}

SmartProbe probe_smart_source(const std::filesystem::path& ffprobe, const std::string& source,
                              std::chrono::milliseconds limit, base::Priority priority, std::stop_token stop) {
    auto spec = tool_process(ffprobe, smart_probe_args(source));
    spec.priority = priority;
    spec.err = base::OutputMode::discard();
    // Up to 256 MiB, because the answer holds an element for each packet and grows with the
    // source's length.
    spec.out = base::OutputMode::collect(std::size_t{256} << 20);
    auto ran = base::run(spec, limit, stop);
    // A run that was cut short or failed may have printed only part of its list, so its output is
    // not used.
    if (!ran || ran->timed_out || ran->cancelled || !ran->status.success()) return {};
    auto report = base::json::parse(ran->out);
    if (!report) return {};
    SmartProbe out{parse_smart_source(*report), std::nullopt};
    // This is the probe report's own finder, not the local one above; the two can disagree, and
    // then the source is set while the colours stay empty.
    if (report::first_video_stream(*report)) out.colors = source_colors_of(*report);
    return out;
}

}  // namespace qn::media
