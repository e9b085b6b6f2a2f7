/*
 * Turns a JSON value into a double or a list of bytes, answering none for what does not fit. A
 * JSON number is cast straight to double; a string is trimmed, its sign split off, and the rest
 * matched against a few words or the decimal grammar before std::from_chars converts it. When
 * from_chars reports a result out of range, the digits are scanned once more to choose between
 * infinity and zero. The byte list takes a separate path and is all or nothing.
 */
#include "base/number_like.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/text.h"

namespace qn::base {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view text, std::size_t at) {
    while (at < text.size() && is_digit(text[at])) ++at;
    return at;
}

// The decimal form: digits with an optional point (at least one digit in all)
// and an optional exponent. The sign is already removed.
bool is_decimal(std::string_view text) {
    std::size_t at = skip_digits(text, 0);
    // Counts digits on both sides of the point: "12.5" gives 2 + 1 = 3, "5." and ".5" pass with 1,
    // and "." fails with 0.
    std::size_t digits = at;
    if (at < text.size() && text[at] == '.') {
        const std::size_t after = skip_digits(text, at + 1);
        digits += after - at - 1;
        at = after;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t after = skip_digits(text, at);
        // An exponent mark needs a digit after its optional sign, so "1e" and "1e+" are refused.
        if (after == at) return false;
        at = after;
    }
    return at == text.size();
}

// A decimal past the range of a double: infinity when its magnitude is
// above one, zero when below.
double out_of_range(std::string_view text) {
    // The place of the first nonzero digit relative to the point, plus the exponent: "250" starts
    // at 3, "0.5" at 0, "0.001" at -2. So "1e400" gives 1 + 400 = 401 and infinity, and
    // "0.001e-400" gives -2 - 400 = -402 and zero.
    long magnitude = 0;
    std::size_t at = 0;
    while (at < text.size() && text[at] == '0') ++at;
    const std::size_t whole_start = at;
    at = skip_digits(text, at);
    magnitude = static_cast<long>(at - whole_start);
    if (magnitude == 0 && at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] == '0') {
            ++at;
            --magnitude;
        }
    }
    const std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view exponent = text.substr(e + 1);
        const bool negative = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
        long value = 0;
        // Growth stops once the value passes 100'000'000, so it never exceeds 1'000'000'009 and a
        // long run of exponent digits cannot overflow.
        for (char c : exponent) value = value > 100'000'000 ? value : value * 10 + (c - '0');
        magnitude += negative ? -value : value;
    }
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

std::optional<double> parse_number_text(std::string_view text) {
    bool negative = false;
    // Only one sign is taken: "+-5" leaves "-5", which is_decimal refuses.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::string lower = base::text::lowercase_ascii(text);
    double value = 0.0;
    if (lower == "inf" || lower == "infinity") {
        value = std::numeric_limits<double>::infinity();
    } else if (lower == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (is_decimal(text)) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc::result_out_of_range) {
            value = out_of_range(text);
        } else if (ec != std::errc{} || end != text.data() + text.size()) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<double> json_is_number_like(const json::Value& value) {
    // Must come before the signed test, which is true for unsigned numbers too: a value above the
    // int64 maximum would come out wrong there.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float()) return value.get<double>();
    if (value.is_string()) return parse_number_text(base::text::trim_unicode(value.get_ref<const std::string&>()));
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> json_byte_array(const json::Value& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_number_unsigned()) return std::nullopt;
        const auto number = element.get<std::uint64_t>();
        if (number > 255) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(number));
    }
    return bytes;
}

}  // namespace qn::base
