/*
 * Supplies the telemetry thread with its identity, window query and, for test runs, a faster
 * clock, then starts it. The sources are set before the start so that its first pass already finds
 * them. The window query asks the main thread and waits a bounded time, so a busy main thread
 * delays telemetry but does not block it for good.
 */
#include "app/lifecycle/telemetry_setup.h"

#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "fb/api/account_key.h"
#include "platform/main_thread.h"
#include "platform/window.h"
#include "support/telemetry.h"
#include "support/telemetry_loop.h"
#include "support/usage.h"

namespace qn::app {

namespace {

// The main thread may be busy; an unanswered question counts as a shown,
// not minimised window.
constexpr std::chrono::seconds window_bound{2};

std::optional<support::MainWindowState> main_window_state() {
    // Shared ownership keeps the promise alive when the posted function runs only after the wait
    // below has timed out and this function has returned.
    auto answer = std::make_shared<std::promise<std::optional<platform::WindowPresence>>>();
    auto future = answer->get_future();
    platform::run_on_main([answer] { answer->set_value(platform::window_presence()); });
    if (future.wait_for(window_bound) != std::future_status::ready) return support::MainWindowState{};
    const auto presence = future.get();
    // No presence is passed on as none, unlike a late answer, which gives the default state.
    if (!presence) return std::nullopt;
    return support::MainWindowState{presence->visible, presence->minimized};
}

// Anchored at its first reading, the thread's start: a thread that starts
// late must not begin its run that many sped-up seconds ahead of the wall.
std::function<std::int64_t()> fast_clock(unsigned speed) {
    struct Anchor {
        std::mutex lock;
        std::optional<std::pair<std::int64_t, std::chrono::steady_clock::time_point>> at;
    };
    // Copies of the returned function share this anchor, so they show the same time; the mutex
    // covers first use from several threads.
    auto anchor = std::make_shared<Anchor>();
    return [anchor, speed] {
        std::lock_guard guard(anchor->lock);
        if (!anchor->at) anchor->at.emplace(support::unix_now_secs(), std::chrono::steady_clock::now());
        return sped_up_seconds(anchor->at->first, std::chrono::steady_clock::now() - anchor->at->second, speed);
    };
}

}  // namespace

std::optional<std::string> stored_account_key() {
    auto key = fb::account_key();
    if (!key) return std::nullopt;
    return std::move(*key);
}

std::optional<unsigned> test_telemetry_speed(const std::vector<std::string>& args, const char* value) {
    bool automation = false;
    for (std::size_t i = 1; i < args.size(); ++i) automation = automation || args[i] == "--automation";
    if (!automation || value == nullptr || *value == '\0') return std::nullopt;
    char* end = nullptr;
    const unsigned long speed = std::strtoul(value, &end, 10);
    // strtoul accepts a minus sign and wraps the number, hence the separate test. For "10x" end
    // stops at the "x", and an overflow yields ULONG_MAX, which is above the limit.
    if (*end != '\0' || *value == '-' || speed < 2 || speed > 100'000) return std::nullopt;
    return static_cast<unsigned>(speed);
}

std::int64_t sped_up_seconds(std::int64_t anchor, std::chrono::steady_clock::duration elapsed, unsigned speed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Multiplies before dividing to keep fractions of a second: anchor 1000, 1500 ms and speed 10
    // give 1000 + 15000 / 1000 = 1015.
    return anchor + ms * static_cast<std::int64_t>(speed) / 1000;
}

void setup_telemetry(std::string_view application_id, const std::vector<std::string>& args) {
    support::TelemetryIdentitySource identity;
    identity.application_id = std::string(application_id);
    identity.account_key = stored_account_key;
    support::set_telemetry_identity_source(std::move(identity));
    support::set_main_window_source(main_window_state);
    std::chrono::milliseconds pass = support::kTelemetryPass;
    if (const auto speed = test_telemetry_speed(args, std::getenv("QN_TEST_TELEMETRY_SPEED"))) {
        support::set_telemetry_clock(fast_clock(*speed));
        // Shortened by the clock's own factor, so passes stay about as frequent in telemetry time
        // as in a normal run.
        pass = support::kTelemetryPass / *speed;
    }
    support::start_telemetry_thread(pass);
}

}  // namespace qn::app
