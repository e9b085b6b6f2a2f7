/*
 * Converts between raw bytes and their %XX form; both encoders share one loop and differ in the
 * bytes they keep and in how a blank is written.
 */
#include "base/percent.h"

namespace qn::base {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Marks a character that is no hex digit; percent_decode then keeps the "%" as plain text.
    return -1;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the "%", so a "%4" at the end is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Steps over both hex digits. Decoded bytes are not scanned again, so "%2541"
                // becomes "%41" and not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

namespace {

template <class Keep>
std::string encode_with(std::string_view text, Keep keep, bool blank_as_plus) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The unsigned value keeps bytes from 128 up positive, as the table index below needs:
        // 0xC3 gives 12 and 3, written "%C3".
        auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out.push_back(ch);
        } else if (blank_as_plus && c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text, bool keep_slash) {
    return encode_with(text, [keep_slash](unsigned char c) { return unreserved(c) || (keep_slash && c == '/'); }, false);
}

// Unlike percent_encode, this keeps "*" and escapes "~".
std::string form_urlencode(std::string_view text) {
    return encode_with(
        text,
        [](unsigned char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                   c == '-' || c == '.' || c == '_';
        },
        true);
}

}  // namespace qn::base
