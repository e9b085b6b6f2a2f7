/*
 * Chooses the decoder to name before an input so that its alpha survives. The stream's tags and
 * codec name are read from the probe report, and an empty string means the default decoder will
 * do, which add_input_decoder turns into no arguments at all.
 */
#include "media/probe/alpha_decoder.h"

#include "base/json.h"
#include "media/probe/probe_report.h"

namespace qn::media {

namespace json = base::json;

namespace {

// Folds only A to Z, so the result does not depend on the locale.
bool same_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool tags_alpha_mode(const json::Value& stream) {
    const json::Value* tags = report::member(stream, "tags");
    if (tags == nullptr || !tags->is_object()) return false;
    // Walks every tag because a lookup by key is exact and would miss "ALPHA_MODE". The value must
    // be the text "1"; a number 1 does not count.
    for (auto it = tags->begin(); it != tags->end(); ++it) {
        if (same_ascii(it.key(), "alpha_mode") && it->is_string() && it->get_ref<const std::string&>() == "1") {
            return true;
        }
    }
    return false;
}

std::string alpha_decoder(std::string_view codec, bool alpha_mode) {
    if (!alpha_mode) return {};
    if (codec == "vp9") return "libvpx-vp9";
    if (codec == "vp8") return "libvpx";
    return {};
}

std::string alpha_decoder(const json::Value& stream) {
    return alpha_decoder(report::text_of(stream, "codec_name"), tags_alpha_mode(stream));
}

void add_input_decoder(std::vector<std::string>& args, const std::string& decoder) {
    if (decoder.empty()) return;
    args.emplace_back("-c:v");
    args.push_back(decoder);
}

}  // namespace qn::media
