/*
 * Keeps the table of known routes and, in an atomic shared by all threads, the route that answered
 * last.
 */
#include "net/routes.h"

#include <array>
#include <atomic>

namespace qn::net {
namespace {

// The route id is the index in this table, so the order must follow the kRoute constants:
// kRouteSpare is 2 and stands third.
constexpr std::array<RouteInfo, 4> kRoutes = {{
    {kRouteDns, "dns", "путь: DNS"},
    {kRoutePinned, "pinned", "путь: DNS+свой адрес"},
    {kRouteSpare, "spare", "путь: запасное имя"},
    {kRouteStub, "stub", "путь: заглушка"},
}};

std::atomic<RouteId>& remembered() {
    static std::atomic<RouteId> route{kNoRoute};
    return route;
}

}  // namespace

std::optional<RouteInfo> route_info(RouteId route) {
    if (route >= kRoutes.size()) return std::nullopt;
    return kRoutes.at(route);
}

RouteId route_last_working() { return remembered().load(); }

void route_set_working(RouteId route) { remembered().store(route); }

}  // namespace qn::net
