#pragma once
// UTF-8 text helpers: validation, lossy repair, white space, cuts that never
// split a character, normalisation and case mapping.
//
// A "scalar" is one Unicode scalar value (one code point that is not a
// surrogate). Functions taking possibly broken text count each maximal
// ill-formed byte run as one unit, the way the lossy repair replaces it by
// one U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace qn::base::text {

// One decoding step at byte `pos` (pos < text.size()).
struct Decoded {
    char32_t scalar = 0;     // U+FFFD when !valid
    std::size_t length = 0;  // bytes taken, at least 1
    bool valid = false;
};
Decoded decode_at(std::string_view text, std::size_t pos);
void append_utf8(std::string& out, char32_t scalar);

bool is_valid_utf8(std::string_view text);
// Each ill-formed run becomes one U+FFFD.
std::string to_valid_utf8(std::string_view text);
std::size_t scalar_count(std::string_view text);

// The length in UTF-16 code units (what JavaScript counts) of valid UTF-8.
std::size_t utf16_length(std::string_view utf8);
// The bytes of the first `units` UTF-16 code units of valid UTF-8, or npos
// when the text is shorter or the cut would split a surrogate pair.
std::size_t utf16_prefix_bytes(std::string_view utf8, std::size_t units);

// The Unicode White_Space property (not only ASCII blanks).
bool is_white_space(char32_t scalar);
std::string_view trim_unicode(std::string_view text);
std::string_view trim_start_unicode(std::string_view text);
std::string_view trim_end_unicode(std::string_view text);
// Empty, or white space alone.
bool is_blank(std::string_view text);
// A letter (L*) or a number (Nd, Nl, No).
bool is_letter_or_digit(char32_t scalar);

// At most `max_scalars` scalars from the start.
std::string_view cut_chars(std::string_view text, std::size_t max_scalars);
// The longest prefix of at most `max_bytes` bytes that ends on a scalar boundary.
std::string_view cut_bytes_at_boundary(std::string_view text, std::size_t max_bytes);

// Canonical composition (NFC). Broken input is repaired first.
std::string nfc(std::string_view text);
// 0-9 only, whatever the locale.
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// A-Z to a-z; every other byte unchanged.
std::string lowercase_ascii(std::string_view text);
// Unicode lower case, one scalar at a time (simple mappings).
std::string lowercase(std::string_view text);
// The full upper-case mapping: "ß" gives "SS", "ﬃ" "FFI", "ŉ" "ʼN".
std::string uppercase(std::string_view text);
// Unicode case folding, for case-insensitive comparison.
std::string casefold(std::string_view text);
// The full lower-case mapping: the simple one, "İ" as "i̇" and a final
// capital sigma as "ς" (the conditional rule of Unicode's special casing).
std::string lowercase_full(std::string_view text);

}  // namespace qn::base::text
