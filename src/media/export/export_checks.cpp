#include "media/export/export_checks.h"

#include <algorithm>
#include <iterator>
#include <cctype>

#include <fmt/format.h>

namespace qn::media {

namespace {

constexpr std::string_view blend_modes[] = {"darken", "multiply", "burn", "lighten",
                                                          "screen", "dodge",    "hardlight", "overlay",
                                                          "difference", "exclusion", "addition"};

// Filters that load a plug-in, or open, read or write a file or a network
// address named in their options.
constexpr std::string_view refused_filters[] = {
    "movie", "amovie", "frei0r", "frei0r_src", "ladspa", "lv2",        "sendcmd",  "asendcmd", "zmq", "azmq",
    "signature", "vidstabdetect", "psnr", "ssim", "libvmaf", "vmafmotion", "metadata", "ametadata"};

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The graph parser unquotes and unescapes a filter name, so a name may be
// spelt 'mo'vie or mo\vie; drop both before reading names.
std::string unquoted(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\'' && c != '\\') out.push_back(c);
    }
    return out;
}

// A filter name starts a chain element: at the start, after "," or ";", or
// after a "[label]"; it ends at "=", ",", ";", "[", "@" or the end.
bool at_filter_start(const std::string& text, std::size_t at) {
    while (at > 0 && is_blank(text[at - 1])) --at;
    return at == 0 || text[at - 1] == ',' || text[at - 1] == ';' || text[at - 1] == ']';
}

bool at_filter_end(const std::string& text, std::size_t at) {
    while (at < text.size() && is_blank(text[at])) ++at;
    return at == text.size() || std::string_view("=,;[@").find(text[at]) != std::string_view::npos;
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
    const std::string text = unquoted(effect);
    std::size_t at = 0;
    while (at < text.size()) {
        if (!is_name_char(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && is_name_char(text[end])) ++end;
        const std::string_view word(text.data() + at, end - at);
        if (std::ranges::find(refused_filters, word) != std::end(refused_filters) &&
            at_filter_start(text, at) && at_filter_end(text, end)) {
            return std::string(word);
        }
        at = end;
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
