#pragma once
// The cool-down after failed service calls: per host, 10 s after the first
// total failure, doubled after each further one, at most 180 s; cleared by
// any HTTP answer. In memory only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qn::net {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The clock of the cool-down table (tests move time by hand); empty: the
// steady clock.
void set_cooldown_clock(SteadyClock clock);

// Whole seconds left, fractions dropped; 0 when the host is not cooling down.
std::uint64_t cooldown_left(std::string_view host);
// One failed call; `code` is what it failed with, kept for the refusals of
// the first cool-down.
void cooldown_fail(std::string_view host, std::string_view code = "net:other");
// What a call refused while the host cools down fails with; none when it
// may go ahead. After a single failure the refusal repeats that failure's
// code: the user sees that there is no connection, not a lengthening
// block. Only after failures in a row is it "net:cooldown:{seconds}".
std::optional<std::string> cooldown_refusal(std::string_view host);
void cooldown_clear(std::string_view host);
// Forgets every host (tests).
void cooldown_reset_all();

}  // namespace qn::net
