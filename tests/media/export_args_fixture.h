/*
 * Builds small export settings and clips, passes them to build_export_args and picks the resulting
 * argument list apart. A test usually starts from base_spec and the clip makers, changes the
 * fields it is about, calls build, and then searches the list itself or the filter graph found
 * after "-filter_complex". The graph readers return an empty result when that option or its value
 * is absent.
 */
#pragma once
// Clips, settings and graph readers shared by the export argument tests.
#include <algorithm>
#include <string>
#include <vector>

#include "media/args/export_args.h"

namespace qn::media::testing {

using Texts = std::vector<std::string>;

inline ExportSpec base_spec(std::string codec = "h264") {
    ExportSpec s;
    s.w = 320;
    s.h = 240;
    s.fps = 25;
    s.total = 10;
    s.codec = std::move(codec);
    s.quality = 23;
    s.name = "out";
    s.bg = "#000000";
    return s;
}

// The source range runs from 0 to len at speed 1, so the clip lasts len seconds on the timeline.
inline ExportClip video_clip(double at, double len, std::string path = "a.mp4") {
    ExportClip c;
    c.path = std::move(path);
    c.kind = "video";
    c.in = 0;
    c.out = len;
    c.at = at;
    c.speed = 1;
    c.volume = 1;
    c.scale = 1;
    return c;
}

inline ExportClip audio_clip(double at, double len) {
    ExportClip c = video_clip(at, len, "a.wav");
    c.kind = "audio";
    return c;
}

// The processor count defaults to a fixed 2, so the expected arguments do not depend on the
// machine.
inline Texts build(const ExportSpec& spec, const std::vector<ExportClip>& clips, PlainOrder order,
            const std::vector<ExportAdjust>& adjust = {}, std::string encoder = "libx264", unsigned processors = 2) {
    return build_export_args(spec, clips, adjust, encoder, "/tmp/out.mp4", std::move(order), processors);
}

// The statements of the graph argument.
inline Texts graph_of(const Texts& args) {
    const auto at = std::find(args.begin(), args.end(), "-filter_complex");
    if (at == args.end() || at + 1 == args.end()) return {};
    Texts out;
    std::string rest = *(at + 1);
    // Cuts at every semicolon and knows nothing of quoting: "a;b" gives "a" and "b", and a
    // semicolon inside a quoted value would split its statement too.
    for (std::size_t cut; (cut = rest.find(';')) != std::string::npos; rest.erase(0, cut + 1)) {
        out.push_back(rest.substr(0, cut));
    }
    out.push_back(rest);
    return out;
}

// The run has to appear as neighbouring arguments in this order; an empty run is always found.
inline bool has_run(const Texts& args, const Texts& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

inline bool mentions(const Texts& args, const std::string& part) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.find(part) != std::string::npos; });
}

// The whole "-filter_complex" value.
inline std::string graph_text(const Texts& args) {
    const auto at = std::find(args.begin(), args.end(), "-filter_complex");
    return at == args.end() || at + 1 == args.end() ? "" : *(at + 1);
}

// The first statement of the graph ending with `label`, or "".
inline std::string statement_ending(const Texts& graph, const std::string& label) {
    for (const auto& s : graph) {
        if (s.ends_with(label)) return s;
    }
    return "";
}

}  // namespace qn::media::testing
