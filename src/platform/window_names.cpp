/*
 * Turns a direction name from the page into its enum value by a linear search of a fixed table;
 * the match is exact, so "NorthWest" is found while "northwest" is not.
 */
#include <array>
#include <utility>

#include "platform/window.h"

namespace qn::platform {

base::Result<ResizeDirection> parse_resize_direction(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, ResizeDirection>, 8> names{{
        {"East", ResizeDirection::East},
        {"North", ResizeDirection::North},
        {"NorthEast", ResizeDirection::NorthEast},
        {"NorthWest", ResizeDirection::NorthWest},
        {"South", ResizeDirection::South},
        {"SouthEast", ResizeDirection::SouthEast},
        {"SouthWest", ResizeDirection::SouthWest},
        {"West", ResizeDirection::West},
    }};
    for (const auto& [text, direction] : names) {
        if (text == name) {
            return direction;
        }
    }
    // The refused name is quoted back, so an empty one shows as a bare pair of backquotes.
    return base::fail("unknown resize direction `" + std::string(name) + "`");
}

}  // namespace qn::platform
