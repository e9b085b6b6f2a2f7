#include "media/args/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qn::media {

void append_fixed(std::string& out, double value, int decimals) {
    // to_chars rounds the exact binary value as printf does, without the
    // formatting library's overhead on the export's many numbers.
    char buffer[400];
    if (std::isfinite(value) && decimals >= 0 && decimals <= 60) {
        const auto written =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        if (written.ec == std::errc()) {
            out.append(buffer, written.ptr);
            return;
        }
    }
    out += fmt::format("{:.{}f}", value, decimals);
}

std::string fixed_decimals(double value, int decimals) {
    std::string out;
    append_fixed(out, value, decimals);
    return out;
}

std::string shortest_decimal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0) return "0";
    // Fixed notation without a precision is the shortest round trip; the
    // largest double needs 309 digits.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, written.ptr);
}

std::int64_t whole_milliseconds(double value) {
    const double ms = std::round(value * 1000.0);
    if (std::isnan(ms)) return 0;
    // 2^63: the first double past the range.
    if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (ms < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

}  // namespace qn::media
