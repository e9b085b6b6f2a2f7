#pragma once
// The command whose dispatch the main thread is inside, and the latest
// dispatch that took long; the hang watchdog reads both for its report.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qn::app {

using CommandClock = std::chrono::steady_clock;

// A dispatch of this length or more is noted as the last slow command.
inline constexpr std::chrono::milliseconds slow_command_threshold{200};

struct RunningCommand {
    std::string name;  // reduced by log_token
    CommandClock::time_point started;
    std::uint64_t started_unix_ms = 0;  // the same moment on the wall clock, for reports
};

struct SlowCommand {
    std::string name;
    std::chrono::milliseconds duration{0};
    CommandClock::time_point ended;
    std::uint64_t ended_unix_ms = 0;
};

// Keeps ASCII letters, digits and "-", ":", "_", "|", in order, at most 64.
std::string log_token(std::string_view text);

// Any thread; each record has its own lock, held only to copy it.
std::optional<RunningCommand> current_command();
std::optional<SlowCommand> last_slow_command();

// Marks a dispatch for as long as it lives; the end puts back the record of
// the dispatch around it (none, usually) and notes a slow one.
class CommandMark {
public:
    CommandMark(std::string_view name, CommandClock::time_point now);
    ~CommandMark();
    CommandMark(const CommandMark&) = delete;
    CommandMark& operator=(const CommandMark&) = delete;

    // Ends the mark at `now` (the destructor does it with the clock's now);
    // later calls do nothing.
    void done(CommandClock::time_point now);

private:
    std::optional<RunningCommand> previous_;
    std::string name_;
    CommandClock::time_point started_;
    bool done_ = false;
};

inline CommandMark note_current_command(std::string_view name) { return CommandMark(name, CommandClock::now()); }

}  // namespace qn::app
