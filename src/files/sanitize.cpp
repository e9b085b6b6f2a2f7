/*
 * Turns arbitrary text into a file name in a fixed order: filter characters, trim, fall back to
 * the untitled name, mend device names, normalize. The question whether anything is left goes
 * through the same kept_part as the cleaning, so the two answers agree.
 */
#include "files/sanitize.h"

#include <utility>

#include "base/file_name.h"
#include "base/text.h"

namespace qn::files {

namespace {

namespace text = base::text;

bool is_dropped(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_replaced(char32_t c) {
    switch (c) {
        case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
            return true;
        default:
            return false;
    }
}

std::string filtered(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const text::Decoded step = text::decode_at(name, pos);
        if (!step.valid) {
            // The raw bytes of a broken sequence are not copied; the decoder's scalar goes in
            // their place.
            text::append_utf8(out, step.scalar);
        } else if (is_replaced(step.scalar)) {
            out += '_';
        } else if (!is_dropped(step.scalar)) {
            out.append(name.substr(pos, step.length));
        }
        pos += step.length;
    }
    return out;
}

// The filtered name with trailing dots and spaces and surrounding white space cut.
std::string kept_part(std::string_view name) {
    // Filtering precedes trimming because a dropped character can bare a trailing dot: "a.\x01"
    // becomes "a." and then "a".
    std::string out = filtered(name);
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return std::string(text::trim_unicode(out));
}

}  // namespace

bool sanitizes_to_nothing(std::string_view name) { return kept_part(name).empty(); }

std::string sanitize_file_name(std::string_view name) {
    std::string out = kept_part(name);
    if (out.empty()) out = kUntitledName;
    return text::nfc(base::file_name::mend_device_name(std::move(out)));
}

}  // namespace qn::files
