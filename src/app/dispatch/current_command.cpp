/*
 * Keeps two process-wide records, the dispatch now running and the latest slow one, each behind
 * its own mutex. A mark puts itself in the running record when built and puts back the one it
 * displaced when done, so nested marks must end innermost first.
 */
#include "app/dispatch/current_command.h"

#include <mutex>

namespace qn::app {

namespace {

std::mutex g_current_lock;
std::optional<RunningCommand> g_current;
std::mutex g_slow_lock;
std::optional<SlowCommand> g_slow;

bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_' || c == '|';
}

std::uint64_t unix_ms_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

// The limit counts kept characters, not input bytes: "job claim/7" gives "jobclaim7".
std::string log_token(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (!token_char(c)) continue;
        out.push_back(c);
        if (out.size() == 64) break;
    }
    return out;
}

std::optional<RunningCommand> current_command() {
    std::lock_guard lock(g_current_lock);
    return g_current;
}

std::optional<SlowCommand> last_slow_command() {
    std::lock_guard lock(g_slow_lock);
    return g_slow;
}

CommandMark::CommandMark(std::string_view name, CommandClock::time_point now) : name_(log_token(name)), started_(now) {
    std::lock_guard lock(g_current_lock);
    previous_ = std::move(g_current);
    g_current = RunningCommand{name_, now, unix_ms_now()};
}

CommandMark::~CommandMark() { done(CommandClock::now()); }

void CommandMark::done(CommandClock::time_point now) {
    if (done_) return;
    done_ = true;
    {
        std::lock_guard lock(g_current_lock);
        g_current = std::move(previous_);
    }
    // The cast drops fractions, so 199.9 ms counts as 199 and goes unnoted, while exactly 200 ms
    // is noted. Durations come from the steady clock, which changes to the wall clock cannot
    // distort.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_);
    if (took < slow_command_threshold) return;
    std::lock_guard lock(g_slow_lock);
    g_slow = SlowCommand{name_, took, now, unix_ms_now()};
}

}  // namespace qn::app
