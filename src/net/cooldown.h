#pragma once
// The cool-down after failed service calls: per host, 10 s after the first
// total failure, doubled after each further one, at most 180 s; cleared by
// any HTTP answer. In memory only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qn::net {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The clock of the cool-down table (tests move time by hand); empty: the
// steady clock.
void set_cooldown_clock(SteadyClock clock);

// Whole seconds left, fractions dropped; 0 when the host is not cooling down.
std::uint64_t cooldown_left(std::string_view host);
void cooldown_fail(std::string_view host);
void cooldown_clear(std::string_view host);
// Forgets every host (tests).
void cooldown_reset_all();

}  // namespace qn::net
