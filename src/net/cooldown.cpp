#include "net/cooldown.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace qn::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kFirstDelay = 10;
constexpr std::uint64_t kMaxDelay = 180;

struct Entry {
    Clock::time_point until;
    std::uint64_t next_delay = kFirstDelay;
};

struct Table {
    std::mutex mutex;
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
    const auto now = t.now();
    if (it->second.until <= now) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(it->second.until - now).count());
}

void cooldown_fail(std::string_view host) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto now = t.now();
    auto it = t.entries.try_emplace(std::string(host), Entry{now, kFirstDelay}).first;
    auto& e = it->second;
    const std::uint64_t d = std::min(e.next_delay, kMaxDelay);
    e.until = now + std::chrono::seconds(d);
    e.next_delay = std::min(2 * d, kMaxDelay);
}

void cooldown_clear(std::string_view host) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (auto it = t.entries.find(host); it != t.entries.end()) t.entries.erase(it);
}

void cooldown_reset_all() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.entries.clear();
}

}  // namespace qn::net
