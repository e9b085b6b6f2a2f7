/*
 * Turns a JSON array of unsigned integers up to 255 into bytes. One element that does not fit,
 * such as 256, -1 or "7", rejects the whole array.
 */
#include "app/dispatch/loose_json.h"

#include <cstdint>

namespace qn::app {

std::optional<std::vector<std::uint8_t>> json_byte_array(const base::json::Value& value) {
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

}  // namespace qn::app
