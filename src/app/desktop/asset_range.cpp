/*
 * Turns the text of a Range header and a file length into inclusive byte ranges plus a verdict.
 * The header is split at commas, each element is parsed into a Spec, and only when every element
 * parses are the specs resolved against the length. A syntax error therefore discards the whole
 * header, while a well-formed range outside the file drops only itself.
 */
#include "app/desktop/asset_range.h"

#include <algorithm>
#include <limits>

namespace qn::app {

namespace {

constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Digits only; a number past 64 bits saturates, since it lies past any file.
std::optional<std::uint64_t> parse_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The test runs before multiplying, so nothing wraps: 18446744073709551615 still fits, one
        // more saturates, and further digits keep it saturated.
        value = value > (no_limit - digit) / 10 ? no_limit : value * 10 + digit;
    }
    return value;
}

bool starts_with_unit(std::string_view text) {
    constexpr std::string_view unit = "bytes";
    if (text.size() < unit.size()) return false;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != unit[i]) return false;
    }
    return true;
}

// One written range: "first-last", "first-" or "-suffix".
struct Spec {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;  // with `first` unset: the suffix length
};

std::optional<Spec> parse_spec(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view left = trim(text.substr(0, dash));
    const std::string_view right = trim(text.substr(dash + 1));
    Spec spec;
    if (!left.empty()) {
        spec.first = parse_digits(left);
        if (!spec.first) return std::nullopt;
    }
    if (!right.empty()) {
        spec.last = parse_digits(right);
        if (!spec.last) return std::nullopt;
    }
    if (!spec.first && !spec.last) return std::nullopt;
    // A reversed pair such as "9-5" counts as malformed, so it voids the whole header.
    if (spec.first && spec.last && *spec.first > *spec.last) return std::nullopt;
    return spec;
}

std::optional<ByteRange> resolve_range(const Spec& spec, std::uint64_t size, std::uint64_t chunk) {
    if (size == 0) return std::nullopt;
    ByteRange range;
    if (!spec.first) {
        if (*spec.last == 0) return std::nullopt;
        // "-500" on a 200-byte file takes min(500, 200) and yields 0-199; on 2000 bytes it yields
        // 1500-1999.
        range.first = size - std::min(*spec.last, size);
        range.last = size - 1;
    } else {
        if (*spec.first >= size) return std::nullopt;
        range.first = *spec.first;
        // An open end becomes no_limit and is then cut to the last byte: "500-" on 2000 bytes
        // gives 500-1999.
        range.last = std::min(spec.last.value_or(no_limit), size - 1);
    }
    // The start stays and the end moves: with a chunk of 100, 500-999 becomes 500-599. A chunk of
    // 0 turns the cut off.
    if (chunk > 0 && range.length() > chunk) range.last = range.first + chunk - 1;
    return range;
}

}  // namespace

RangeAnswer resolve_ranges(std::string_view header, std::uint64_t size, std::uint64_t chunk) {
    std::string_view text = trim(header);
    if (!starts_with_unit(text)) return {};
    text = trim(text.substr(5));
    if (text.empty() || text.front() != '=') return {};
    text.remove_prefix(1);

    std::vector<Spec> specs;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view element = trim(text.substr(0, comma));
        // Empty list elements are skipped, so "bytes=0-1,,5-6" gives two ranges, but "bytes=,"
        // leaves no spec and is ignored.
        if (!element.empty()) {
            auto spec = parse_spec(element);
            if (!spec) return {};
            specs.push_back(*spec);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (specs.empty()) return {};

    RangeAnswer answer;
    for (const Spec& spec : specs) {
        if (auto range = resolve_range(spec, size, chunk)) answer.ranges.push_back(*range);
    }
    answer.verdict = answer.ranges.empty() ? RangeVerdict::unsatisfiable : RangeVerdict::partial;
    return answer;
}

}  // namespace qn::app
