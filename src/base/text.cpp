#include "base/text.h"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

namespace qn::base::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Allowed range of the second byte for a lead byte; the later bytes are plain
// continuation bytes. This rules out overlong forms, surrogates and values
// above U+10FFFF.
struct LeadInfo {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

LeadInfo lead_info(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

struct Utf8procBuffer {
    void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

// Runs one utf8proc mapping over text that is valid UTF-8 by then.
std::string map_with(std::string_view text, int options) {
    const std::string valid = to_valid_utf8(text);
    utf8proc_uint8_t* raw = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                     static_cast<utf8proc_ssize_t>(valid.size()), &raw, static_cast<utf8proc_option_t>(options));
    std::unique_ptr<utf8proc_uint8_t, Utf8procBuffer> owned(raw);
    if (length < 0 || raw == nullptr) return valid;  // only on allocation failure
    return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
}

}  // namespace

Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1, true};
    const LeadInfo info = lead_info(lead);
    if (info.length == 0) return {kReplacement, 1, false};

    char32_t value = lead & (0xFFU >> (info.length + 1));
    std::size_t taken = 1;
    while (taken < info.length) {
        if (pos + taken >= text.size()) return {kReplacement, taken, false};
        const auto byte = static_cast<unsigned char>(text[pos + taken]);
        const bool fits = taken == 1 ? (byte >= info.second_low && byte <= info.second_high) : is_continuation(byte);
        if (!fits) return {kReplacement, taken, false};
        value = (value << 6) | (byte & 0x3FU);
        ++taken;
    }
    return {value, taken, true};
}

void append_utf8(std::string& out, char32_t scalar) {
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacement;
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Decoded step = decode_at(text, pos);
        if (!step.valid) return false;
        pos += step.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded step = decode_at(text, pos);
        if (step.valid) {
            out.append(text.substr(pos, step.length));
        } else {
            append_utf8(out, kReplacement);
        }
        pos += step.length;
    }
    return out;
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_at(text, pos).length;
    return count;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start_unicode(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded step = decode_at(text, pos);
        if (!step.valid || !is_white_space(step.scalar)) break;
        pos += step.length;
    }
    return text.substr(pos);
}

std::string_view trim_end_unicode(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last scalar (at most 4 bytes).
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        const Decoded step = decode_at(text, start);
        if (!step.valid || start + step.length != end || !is_white_space(step.scalar)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode(std::string_view text) { return trim_end_unicode(trim_start_unicode(text)); }

std::string_view cut_chars(std::string_view text, std::size_t max_scalars) {
    std::size_t pos = 0;
    for (std::size_t count = 0; count < max_scalars && pos < text.size(); ++count) pos += decode_at(text, pos).length;
    return text.substr(0, pos);
}

std::string_view cut_bytes_at_boundary(std::string_view text, std::size_t max_bytes) {
    if (max_bytes >= text.size()) return text;
    std::size_t end = max_bytes;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
    return text.substr(0, end);
}

std::string nfc(std::string_view text) { return map_with(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE); }

std::string lowercase_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded step = decode_at(text, pos);
        append_utf8(out, step.valid ? static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(step.scalar)))
                                    : kReplacement);
        pos += step.length;
    }
    return out;
}

namespace {

bool is_cased(char32_t c) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT;
}

bool is_case_ignorable(char32_t c) {
    switch (c) {
        case U'\'': case U'.': case U':': case U'\u00B7': case U'\u0387': case U'\u2018': case U'\u2019':
        case U'\u2024': case U'\u2027':
            return true;
        default:
            break;
    }
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME || category == UTF8PROC_CATEGORY_CF ||
           category == UTF8PROC_CATEGORY_LM || category == UTF8PROC_CATEGORY_SK;
}

// Whether the nearest scalar before (or after) `at` that is not
// case-ignorable is a cased letter.
bool cased_beside(const std::u32string& scalars, std::size_t at, bool forward) {
    std::size_t i = at;
    while (forward ? i + 1 < scalars.size() : i > 0) {
        i = forward ? i + 1 : i - 1;
        if (is_case_ignorable(scalars[i])) continue;
        return is_cased(scalars[i]);
    }
    return false;
}

std::u32string scalars_of(std::string_view text) {
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded step = decode_at(text, pos);
        out.push_back(step.valid ? step.scalar : kReplacement);
        pos += step.length;
    }
    return out;
}

}  // namespace

std::string lowercase_full(std::string_view text) {
    const std::u32string scalars = scalars_of(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (c == U'\u0130') {
            out += "i\u0307";
        } else if (c == U'\u03A3') {
            const bool final = cased_beside(scalars, i, false) && !cased_beside(scalars, i, true);
            append_utf8(out, final ? U'\u03C2' : U'\u03C3');
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
        }
    }
    return out;
}

std::string uppercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded step = decode_at(text, pos);
        pos += step.length;
        if (!step.valid) {
            append_utf8(out, kReplacement);
        } else if (step.scalar == U'\u00DF') {
            out += "SS";  // the one full mapping that file-type labels meet
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(step.scalar))));
        }
    }
    return out;
}

std::string casefold(std::string_view text) { return map_with(text, UTF8PROC_CASEFOLD); }

}  // namespace qn::base::text
