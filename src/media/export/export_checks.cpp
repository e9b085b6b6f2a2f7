#include "media/export/export_checks.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

namespace qn::media {

namespace {

constexpr std::string_view blend_modes[] = {"darken", "multiply", "burn", "lighten",
                                                          "screen", "dodge",    "hardlight", "overlay",
                                                          "difference", "exclusion", "addition"};

// The filters an effect text may name: those that only work on the frames
// and sounds they are given. A source that opens a file or an address, a
// plug-in loader, a filter that writes statistics or reads commands is
// refused by not being here.
constexpr std::string_view allowed_filters[] = {
    "acompressor", "adelay", "aecho", "afade", "afftdn", "aformat", "agate", "alimiter", "aloop",
    "alphaextract", "alphamerge", "amerge", "amix", "anequalizer", "anull", "apad", "aphaser", "areverse",
    "aresample", "aselect", "asetpts", "asetrate", "asplit", "atempo", "atrim", "avgblur", "bandpass", "bass",
    "bilateral", "blend", "boxblur", "chorus", "chromakey", "chromashift", "colorbalance", "colorchannelmixer",
    "colorcontrast", "colorcorrect", "colorhold", "colorize", "colorkey", "colorlevels", "colormatrix",
    "colorspace", "colortemperature", "compand", "concat", "convolution", "crop", "crystalizer", "curves",
    "deband", "dedot", "deesser", "deflicker", "despill", "dilation", "displace", "drawbox", "drawgrid",
    "drawtext", "dynaudnorm", "edgedetect", "eq", "equalizer", "erosion", "exposure", "extractplanes",
    "extrastereo", "fade", "fillborders", "flanger", "format", "fps", "framestep", "gblur", "geq", "gradfun",
    "grayworld", "haldclut", "hflip", "highpass", "highshelf", "histeq", "hsvkey", "hue", "huesaturation",
    "lagfun", "lenscorrection", "limiter", "loop", "loudnorm", "lowpass", "lowshelf", "lumakey", "lut", "lut2",
    "lutrgb", "maskedmerge", "median", "mergeplanes", "mix", "monochrome", "negate", "noise", "normalize",
    "null", "nullsink", "overlay", "pad", "pan", "perspective", "pixelize", "premultiply", "prewitt",
    "reverse", "rgbashift", "roberts", "rotate", "scale", "select", "setdar", "setpts", "setsar", "settb",
    "shuffleplanes", "sidechaincompress", "smartblur", "sobel", "split", "stereotools", "superequalizer",
    "swapuv", "tblend", "threshold", "tmix", "tpad", "transpose", "treble", "tremolo", "trim", "unpremultiply",
    "unsharp", "vflip", "vibrance", "vibrato", "vignette", "volume", "xfade", "zoompan"};

// Options of allowed filters that name a file to read or write, with their
// place among the unnamed values.
struct FileOption {
    std::string_view filter;
    std::string_view option;
    std::size_t position;
};
constexpr FileOption file_options[] = {
    {"curves", "psfile", 6}, {"curves", "plot", 7}, {"drawtext", "fontfile", 0}, {"drawtext", "textfile", 2}};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One token as the graph parser reads it: leading blanks skipped, a
// backslash takes the next character, quotes take everything up to the next
// quote, and it ends at a character of `stops`; trailing blanks that were
// neither quoted nor escaped are dropped. None for a quote left open or a
// backslash at the very end: spliced into the export's graph, either would
// swallow the statements that follow.
std::optional<std::string> graph_token(std::string_view text, std::size_t& at, std::string_view stops) {
    while (at < text.size() && is_blank(text[at])) ++at;
    std::string out;
    std::size_t kept = 0;
    while (at < text.size() && stops.find(text[at]) == std::string_view::npos) {
        const char c = text[at++];
        if (c == '\\') {
            if (at == text.size()) return std::nullopt;
            out.push_back(text[at++]);
            kept = out.size();
        } else if (c == '\'') {
            const auto close = text.find('\'', at);
            if (close == std::string_view::npos) return std::nullopt;
            out.append(text.substr(at, close - at));
            at = close + 1;
            kept = out.size();
        } else {
            out.push_back(c);
            if (!is_blank(c)) kept = out.size();
        }
    }
    out.resize(kept);
    return out;
}

// Skips "[label]"s; false for one left open, `at` at its "[".
bool skip_labels(std::string_view text, std::size_t& at) {
    for (;;) {
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at == text.size() || text[at] != '[') return true;
        std::size_t end = at + 1;
        if (!graph_token(text, end, "]") || end == text.size()) return false;
        at = end + 1;
    }
}

// Whether `args` sets one of the filter's file options, by name or by place
// (unnamed values count only before the first named one).
bool sets_file_option(std::string_view filter, std::string_view args) {
    std::size_t at = 0;
    std::size_t position = 0;
    bool named = false;
    for (;;) {
        const auto part = graph_token(args, at, ":");
        if (!part) return true;
        const auto eq = part->find('=');
        named = named || eq != std::string::npos;
        for (const auto& f : file_options) {
            if (f.filter != filter) continue;
            if (eq != std::string::npos ? part->substr(0, eq) == f.option : (!named && position == f.position)) {
                return true;
            }
        }
        if (at >= args.size()) return false;
        ++at;
        ++position;
    }
}

std::optional<std::string> first_refused(const std::vector<std::string_view>& effects) {
    for (auto effect : effects) {
        if (auto name = refused_filter_in(effect)) return name;
    }
    return std::nullopt;
}

std::string filter_refusal(std::size_t position, const std::string& filter) {
    return fmt::format("Эффект клипа {} использует недопустимый фильтр «{}»", position, filter);
}

std::vector<std::string_view> effects_of(const ExportClip& clip) {
    std::vector<std::string_view> out = {clip.fx, clip.fx_pre, clip.afx};
    if (clip.trkmat) out.push_back(clip.trkmat->filter);
    for (const auto& seg : clip.fx_segs) {
        out.push_back(seg.fx_pre);
        out.push_back(seg.fx);
    }
    return out;
}

}  // namespace

bool is_known_blend(std::string_view blend) {
    return std::ranges::find(blend_modes, blend) != std::end(blend_modes);
}

std::optional<std::string> refused_filter_in(std::string_view effect) {
    std::size_t at = 0;
    while (at < effect.size()) {
        if (!skip_labels(effect, at)) return std::string(effect.substr(at));
        if (at == effect.size()) break;
        if (effect[at] == ',' || effect[at] == ';') {
            ++at;
            continue;
        }
        const std::size_t from = at;
        const auto name = graph_token(effect, at, "=,;[]");
        if (!name || name->empty()) return std::string(effect.substr(from));
        const std::string filter = name->substr(0, name->find('@'));
        if (std::ranges::find(allowed_filters, filter) == std::end(allowed_filters)) return filter;
        if (at < effect.size() && effect[at] == '=') {
            ++at;
            const auto args = graph_token(effect, at, "[],;");
            if (!args || sets_file_option(filter, *args)) return filter;
        }
        if (at < effect.size() && effect[at] == ']') return std::string(effect.substr(at));
    }
    return std::nullopt;
}

base::Result<void> check_export_effects(const std::vector<ExportClip>& clips, const std::vector<ExportAdjust>& adjust) {
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto& blend = clips[i].blend;
        if (blend && !blend->empty() && !is_known_blend(*blend)) {
            return base::fail(fmt::format("Неизвестный режим наложения «{}»", *blend));
        }
        if (auto name = first_refused(effects_of(clips[i]))) return base::fail(filter_refusal(i + 1, *name));
    }
    for (std::size_t a = 0; a < adjust.size(); ++a) {
        if (auto name = refused_filter_in(adjust[a].fx)) return base::fail(filter_refusal(clips.size() + a + 1, *name));
    }
    return {};
}

}  // namespace qn::media
