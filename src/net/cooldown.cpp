/*
 * Remembers which hosts failed lately and answers whether a call may go ahead. A caller asks
 * before the call and reports a failure or an answer after it; the table does not watch the calls
 * itself. Each function holds the one mutex while it works, and the clock is read under it, so a
 * clock set from outside must not call back into these functions.
 */
#include "net/cooldown.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

namespace qn::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kFirstDelay = 10;
constexpr std::uint64_t kMaxDelay = 180;

struct Entry {
    Clock::time_point until;
    // The wait that the next failure will set, not the one now running.
    std::uint64_t next_delay = kFirstDelay;
    std::uint32_t failures = 0;  // in a row, since the last answer
    std::string last_code;
};

std::uint64_t left_of(const Entry& e, Clock::time_point now) {
    if (e.until <= now) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(e.until - now).count());
}

struct Table {
    std::mutex mutex;
    // The transparent comparison lets find() take a string_view without building a string.
    std::map<std::string, Entry, std::less<>> entries;
    SteadyClock clock;

    Clock::time_point now() const { return clock ? clock() : Clock::now(); }
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

void set_cooldown_clock(SteadyClock clock) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.clock = std::move(clock);
}

std::uint64_t cooldown_left(std::string_view host) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(host);
    if (it == t.entries.end()) return 0;
    return left_of(it->second, t.now());
}

std::optional<std::string> cooldown_refusal(std::string_view host) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(host);
    if (it == t.entries.end()) return std::nullopt;
    const std::uint64_t left = left_of(it->second, t.now());
    // Fractions are dropped, so with 0.4 s left the call is already let through.
    if (left < 1) return std::nullopt;
    // A failure recorded with an empty code falls through to the cool-down wording.
    if (it->second.failures < 2 && !it->second.last_code.empty()) return it->second.last_code;
    return fmt::format("net:cooldown:{}", left);
}

void cooldown_fail(std::string_view host, std::string_view code) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto now = t.now();
    // An existing entry is left as it is, so its count and delay carry on. Time alone does not
    // remove an entry: a failure long after the wait has run out still gets the longer delay.
    auto it = t.entries.try_emplace(std::string(host), Entry{now, kFirstDelay, 0, {}}).first;
    auto& e = it->second;
    // Failures in a row wait 10, 20, 40, 80, 160 and then 180 s, as 320 is capped. The wait runs
    // from now, so a failure reported during a cool-down starts it afresh.
    const std::uint64_t d = std::min(e.next_delay, kMaxDelay);
    e.until = now + std::chrono::seconds(d);
    e.next_delay = std::min(2 * d, kMaxDelay);
    e.failures += 1;
    e.last_code = std::string(code);
}

void cooldown_clear(std::string_view host) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // Erasing the entry brings the next failure back to 10 s and a count of one.
    if (auto it = t.entries.find(host); it != t.entries.end()) t.entries.erase(it);
}

void cooldown_reset_all() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.entries.clear();
}

}  // namespace qn::net
