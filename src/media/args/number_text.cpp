#include "media/args/number_text.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace qn::media {

std::string fixed_decimals(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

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

}  // namespace qn::media
