#pragma once
// The routes over which the maker's service is reached, and the one that
// answered last (kept in memory for the whole run).
#include <cstdint>
#include <optional>
#include <string_view>

namespace qn::net {

using RouteId = std::uint8_t;
inline constexpr RouteId kRouteDns = 0;
inline constexpr RouteId kRoutePinned = 1;
inline constexpr RouteId kRouteSpare = 2;
inline constexpr RouteId kRouteStub = 3;
inline constexpr RouteId kNoRoute = 255;

struct RouteInfo {
    RouteId value;
    std::string_view id;     // action-log details
    std::string_view label;  // journal lines and the report
};

// nullopt for a value that names no route (255 included).
std::optional<RouteInfo> route_info(RouteId route);

RouteId route_last_working();
void route_set_working(RouteId route);

}  // namespace qn::net
