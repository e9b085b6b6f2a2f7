/*
 * Decodes, checks, cuts and case-maps UTF-8 text. decode_at is the base: it reads one scalar, or
 * reports a malformed run with the number of bytes to step over, and the loops built on it go
 * forward by that length, so they end on broken input too. Functions that build new text, apart
 * from lowercase_ascii, put U+FFFD in place of a malformed run, while trimming and cutting return
 * views into the caller's text, which must outlive them. The UTF-16 helpers and
 * cut_bytes_at_boundary look at bytes alone and expect valid UTF-8.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// A length of 0 marks a byte that cannot start a sequence: a continuation byte, C0 and C1, which
// would only make overlong forms, and F5 upwards, beyond U+10FFFF. ED has to be tested before the
// E1 to EF range that contains it, or surrogates would pass.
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

// utf8proc allocates its result with malloc, so it has to be released with free and not delete.
struct Utf8procBuffer {
    void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

// Runs one utf8proc mapping over text that is valid UTF-8 by then.
std::string map_with(std::string_view text, int options) {
    // utf8proc_map returns an error for malformed input, so the text is repaired first.
    const std::string valid = to_valid_utf8(text);
    utf8proc_uint8_t* raw = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                     static_cast<utf8proc_ssize_t>(valid.size()), &raw, static_cast<utf8proc_option_t>(options));
    // Owned before the checks, so both returns free it. The result is built from the length and
    // not up to a null, so a null inside the text survives.
    std::unique_ptr<utf8proc_uint8_t, Utf8procBuffer> owned(raw);
    if (length < 0 || raw == nullptr) return valid;  // only on allocation failure
    return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
}

// The upper-case mappings of more than one character (Unicode's
// SpecialCasing, the unconditional entries), sorted by code point. Every
// other character has its simple mapping.
struct FullUpper {
    char32_t from;
    char32_t to[3];  // unused places are 0
};
// full_upper searches this by halving, so an entry out of order could be missed. 0 cannot serve as
// a target, because uppercase skips it as padding.
constexpr FullUpper kFullUpper[] = {
    {0x00DF, {0x0053, 0x0053, 0x0000}}, {0x0149, {0x02BC, 0x004E, 0x0000}}, {0x01F0, {0x004A, 0x030C, 0x0000}},
    {0x0390, {0x0399, 0x0308, 0x0301}}, {0x03B0, {0x03A5, 0x0308, 0x0301}}, {0x0587, {0x0535, 0x0552, 0x0000}},
    {0x1E96, {0x0048, 0x0331, 0x0000}}, {0x1E97, {0x0054, 0x0308, 0x0000}}, {0x1E98, {0x0057, 0x030A, 0x0000}},
    {0x1E99, {0x0059, 0x030A, 0x0000}}, {0x1E9A, {0x0041, 0x02BE, 0x0000}}, {0x1F50, {0x03A5, 0x0313, 0x0000}},
    {0x1F52, {0x03A5, 0x0313, 0x0300}}, {0x1F54, {0x03A5, 0x0313, 0x0301}}, {0x1F56, {0x03A5, 0x0313, 0x0342}},
    {0x1F80, {0x1F08, 0x0399, 0x0000}}, {0x1F81, {0x1F09, 0x0399, 0x0000}}, {0x1F82, {0x1F0A, 0x0399, 0x0000}},
    {0x1F83, {0x1F0B, 0x0399, 0x0000}}, {0x1F84, {0x1F0C, 0x0399, 0x0000}}, {0x1F85, {0x1F0D, 0x0399, 0x0000}},
    {0x1F86, {0x1F0E, 0x0399, 0x0000}}, {0x1F87, {0x1F0F, 0x0399, 0x0000}}, {0x1F88, {0x1F08, 0x0399, 0x0000}},
    {0x1F89, {0x1F09, 0x0399, 0x0000}}, {0x1F8A, {0x1F0A, 0x0399, 0x0000}}, {0x1F8B, {0x1F0B, 0x0399, 0x0000}},
    {0x1F8C, {0x1F0C, 0x0399, 0x0000}}, {0x1F8D, {0x1F0D, 0x0399, 0x0000}}, {0x1F8E, {0x1F0E, 0x0399, 0x0000}},
    {0x1F8F, {0x1F0F, 0x0399, 0x0000}}, {0x1F90, {0x1F28, 0x0399, 0x0000}}, {0x1F91, {0x1F29, 0x0399, 0x0000}},
    {0x1F92, {0x1F2A, 0x0399, 0x0000}}, {0x1F93, {0x1F2B, 0x0399, 0x0000}}, {0x1F94, {0x1F2C, 0x0399, 0x0000}},
    {0x1F95, {0x1F2D, 0x0399, 0x0000}}, {0x1F96, {0x1F2E, 0x0399, 0x0000}}, {0x1F97, {0x1F2F, 0x0399, 0x0000}},
    {0x1F98, {0x1F28, 0x0399, 0x0000}}, {0x1F99, {0x1F29, 0x0399, 0x0000}}, {0x1F9A, {0x1F2A, 0x0399, 0x0000}},
    {0x1F9B, {0x1F2B, 0x0399, 0x0000}}, {0x1F9C, {0x1F2C, 0x0399, 0x0000}}, {0x1F9D, {0x1F2D, 0x0399, 0x0000}},
    {0x1F9E, {0x1F2E, 0x0399, 0x0000}}, {0x1F9F, {0x1F2F, 0x0399, 0x0000}}, {0x1FA0, {0x1F68, 0x0399, 0x0000}},
    {0x1FA1, {0x1F69, 0x0399, 0x0000}}, {0x1FA2, {0x1F6A, 0x0399, 0x0000}}, {0x1FA3, {0x1F6B, 0x0399, 0x0000}},
    {0x1FA4, {0x1F6C, 0x0399, 0x0000}}, {0x1FA5, {0x1F6D, 0x0399, 0x0000}}, {0x1FA6, {0x1F6E, 0x0399, 0x0000}},
    {0x1FA7, {0x1F6F, 0x0399, 0x0000}}, {0x1FA8, {0x1F68, 0x0399, 0x0000}}, {0x1FA9, {0x1F69, 0x0399, 0x0000}},
    {0x1FAA, {0x1F6A, 0x0399, 0x0000}}, {0x1FAB, {0x1F6B, 0x0399, 0x0000}}, {0x1FAC, {0x1F6C, 0x0399, 0x0000}},
    {0x1FAD, {0x1F6D, 0x0399, 0x0000}}, {0x1FAE, {0x1F6E, 0x0399, 0x0000}}, {0x1FAF, {0x1F6F, 0x0399, 0x0000}},
    {0x1FB2, {0x1FBA, 0x0399, 0x0000}}, {0x1FB3, {0x0391, 0x0399, 0x0000}}, {0x1FB4, {0x0386, 0x0399, 0x0000}},
    {0x1FB6, {0x0391, 0x0342, 0x0000}}, {0x1FB7, {0x0391, 0x0342, 0x0399}}, {0x1FBC, {0x0391, 0x0399, 0x0000}},
    {0x1FC2, {0x1FCA, 0x0399, 0x0000}}, {0x1FC3, {0x0397, 0x0399, 0x0000}}, {0x1FC4, {0x0389, 0x0399, 0x0000}},
    {0x1FC6, {0x0397, 0x0342, 0x0000}}, {0x1FC7, {0x0397, 0x0342, 0x0399}}, {0x1FCC, {0x0397, 0x0399, 0x0000}},
    {0x1FD2, {0x0399, 0x0308, 0x0300}}, {0x1FD3, {0x0399, 0x0308, 0x0301}}, {0x1FD6, {0x0399, 0x0342, 0x0000}},
    {0x1FD7, {0x0399, 0x0308, 0x0342}}, {0x1FE2, {0x03A5, 0x0308, 0x0300}}, {0x1FE3, {0x03A5, 0x0308, 0x0301}},
    {0x1FE4, {0x03A1, 0x0313, 0x0000}}, {0x1FE6, {0x03A5, 0x0342, 0x0000}}, {0x1FE7, {0x03A5, 0x0308, 0x0342}},
    {0x1FF2, {0x1FFA, 0x0399, 0x0000}}, {0x1FF3, {0x03A9, 0x0399, 0x0000}}, {0x1FF4, {0x038F, 0x0399, 0x0000}},
    {0x1FF6, {0x03A9, 0x0342, 0x0000}}, {0x1FF7, {0x03A9, 0x0342, 0x0399}}, {0x1FFC, {0x03A9, 0x0399, 0x0000}},
    {0xFB00, {0x0046, 0x0046, 0x0000}}, {0xFB01, {0x0046, 0x0049, 0x0000}}, {0xFB02, {0x0046, 0x004C, 0x0000}},
    {0xFB03, {0x0046, 0x0046, 0x0049}}, {0xFB04, {0x0046, 0x0046, 0x004C}}, {0xFB05, {0x0053, 0x0054, 0x0000}},
    {0xFB06, {0x0053, 0x0054, 0x0000}}, {0xFB13, {0x0544, 0x0546, 0x0000}}, {0xFB14, {0x0544, 0x0535, 0x0000}},
    {0xFB15, {0x0544, 0x053B, 0x0000}}, {0xFB16, {0x054E, 0x0546, 0x0000}}, {0xFB17, {0x0544, 0x053D, 0x0000}},
};

const FullUpper* full_upper(char32_t scalar) {
    const FullUpper* end = std::end(kFullUpper);
    const FullUpper* it = std::lower_bound(std::begin(kFullUpper), end, scalar,
                                           [](const FullUpper& entry, char32_t c) { return entry.from < c; });
    // The search gives the first entry not below scalar, which may be a neighbour or the end. For
    // U+00E9 it lands on U+0149, the test fails, and null tells the caller to use the simple
    // mapping.
    return it != end && it->from == scalar ? it : nullptr;
}

}  // namespace

// Reads the scalar at pos, which must be below text.size(). On a malformed sequence the length
// covers the bytes that still fitted and not the one that broke it: E2 82 41 gives U+FFFD with
// length 2, and a call at the next position reads 'A'. The length is at least 1, which callers
// rely on to make progress.
Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {lead, 1, true};
    const LeadInfo info = lead_info(lead);
    if (info.length == 0) return {kReplacement, 1, false};

    // Keeps the payload bits of the lead: 5, 4 or 3 of them for lengths 2, 3 and 4. E2 82 AC
    // starts as 2, becomes 0x82 after the second byte and 0x20AC after the third.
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
    // Values with no UTF-8 form are replaced first, so what is appended is valid whatever scalar
    // is given; a surrogate would otherwise take the three-byte branch.
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacement;
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        // The upper bits go into the lead and the lower six into the next byte: U+00E9 splits into
        // 00011 and 101001, giving C3 A9.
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
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    for (std::size_t pos = 0; pos < text.size();) {
        // Plain ASCII, the bulk of the documents, eight bytes at a time.
        std::uint64_t word = 0;
        if (text.size() - pos >= sizeof word) {
            // memcpy reads at any alignment, and byte order does not matter because the mask tests
            // the same bit in each byte. A word with a high bit set is left to the steps below,
            // and the fast path is tried again after each scalar.
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & kHighBits) == 0) {
                pos += sizeof word;
                continue;
            }
        }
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
    // A hint only: a single bad byte grows into the three bytes of U+FFFD.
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

// A malformed run counts as one, matching the single U+FFFD that to_valid_utf8 writes for it.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_at(text, pos).length;
    return count;
}

// Every byte but a continuation byte starts a code unit; a four-byte lead
// starts two. A plain loop, so that the compiler vectorises it.
std::size_t utf16_length(std::string_view utf8) {
    // "a", U+20AC and U+1F600 take 8 bytes together and give 1 + 1 + 2 = 4 units.
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += static_cast<std::size_t>(!is_continuation(byte)) + static_cast<std::size_t>(byte >= 0xF0U);
    }
    return units;
}

// Finds how many bytes hold the first `units` UTF-16 code units. npos means that the text is too
// short or that the count ends inside a surrogate pair: for "a" and U+1F600, 3 units give 5 bytes,
// while 2 leave one unit for a scalar that needs two.
std::size_t utf16_prefix_bytes(std::string_view utf8, std::size_t units) {
    std::size_t pos = 0;
    while (units > 0) {
        if (pos >= utf8.size()) return std::string_view::npos;
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        // The lead alone decides the length; the bytes after it are not looked at.
        const std::size_t step = lead < 0x80U ? 1 : lead < 0xE0U ? 2 : lead < 0xF0U ? 3 : 4;
        const std::size_t taken = step == 4 ? 2 : 1;
        if (taken > units) return std::string_view::npos;
        units -= taken;
        pos += step;
    }
    // A sequence cut off at the end of the text can carry pos past it.
    return pos <= utf8.size() ? pos : std::string_view::npos;
}

// Goes by the general category: letters and all three kinds of number count, so U+00BD does, but
// combining marks and the underscore do not.
bool is_letter_or_digit(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

// The set of Unicode's White_Space property. It includes the no-break space U+00A0 but neither
// U+200B nor U+FEFF, so trimming keeps those two.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start_unicode(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded step = decode_at(text, pos);
        // Malformed bytes are content and not space, so trimming stops at them.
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
        // The decoded length must reach end exactly. For the bytes 20 80 the step back lands on
        // the blank, whose length of 1 leaves the stray 80 uncovered, so nothing is cut.
        if (!step.valid || start + step.length != end || !is_white_space(step.scalar)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode(std::string_view text) { return trim_end_unicode(trim_start_unicode(text)); }

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// Counts as scalar_count does. The cut falls between scalars, but it may part a letter from a
// combining mark that follows it.
std::string_view cut_chars(std::string_view text, std::size_t max_scalars) {
    std::size_t pos = 0;
    for (std::size_t count = 0; count < max_scalars && pos < text.size(); ++count) pos += decode_at(text, pos).length;
    return text.substr(0, pos);
}

std::string_view cut_bytes_at_boundary(std::string_view text, std::size_t max_bytes) {
    if (max_bytes >= text.size()) return text;
    // text[end] is the first byte to be dropped, and it exists because of the return above. If it
    // continues a sequence, the cut moves back to that sequence's lead: U+20AC with a limit of 2
    // gives an empty view.
    std::size_t end = max_bytes;
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
    return text.substr(0, end);
}

// Composes where a single character exists: 'e' followed by U+0301 becomes U+00E9.
std::string nfc(std::string_view text) { return map_with(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE); }

// Bytes of multi-byte sequences are 0x80 or more and cannot fall between 'A' and 'Z', so other
// text passes unchanged, malformed bytes included.
std::string lowercase_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Maps each scalar alone and to exactly one other, so a capital sigma becomes U+03C3 wherever it
// stands. lowercase_full covers the cases that need the neighbours or a second character.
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

std::string uppercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded step = decode_at(text, pos);
        pos += step.length;
        if (!step.valid) {
            append_utf8(out, kReplacement);
        } else if (const FullUpper* full = full_upper(step.scalar)) {
            for (char32_t c : full->to) {
                if (c != 0) append_utf8(out, c);
            }
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(step.scalar))));
        }
    }
    return out;
}

// Full folding, meant for comparing: U+00DF becomes "ss". No composing is asked for, so U+00E9 and
// 'e' with U+0301 stay different unless the text also goes through nfc.
std::string casefold(std::string_view text) { return map_with(text, UTF8PROC_CASEFOLD); }

namespace {

bool is_cased(char32_t c) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT;
}

// Characters that the search for a neighbouring letter looks through: some punctuation, such as
// the apostrophe and the full stop, then marks, format characters, modifier letters and modifier
// symbols.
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
    // The bound is tested before the move, so i stays in range and the scalar at `at` itself is
    // not examined. Running out of text counts as no cased letter.
    while (forward ? i + 1 < scalars.size() : i > 0) {
        i = forward ? i + 1 : i - 1;
        if (is_case_ignorable(scalars[i])) continue;
        return is_cased(scalars[i]);
    }
    return false;
}

// One element per scalar, so that neighbours can be reached by index in both directions.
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
            // The combining dot U+0307 keeps the dot of the capital as a character of its own. The
            // two input bytes become three.
            out += "i\u0307";
        } else if (c == U'\u03A3') {
            // A sigma is final with a cased letter before it and none after. In "ΑΣ." the full
            // stop is skipped and the text ends, giving U+03C2; in "ΑΣ'Α" a letter follows the
            // apostrophe, giving U+03C3. A sigma standing alone has no letter before it and also
            // becomes U+03C3.
            const bool final = cased_beside(scalars, i, false) && !cased_beside(scalars, i, true);
            append_utf8(out, final ? U'\u03C2' : U'\u03C3');
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
        }
    }
    return out;
}

}  // namespace qn::base::text
