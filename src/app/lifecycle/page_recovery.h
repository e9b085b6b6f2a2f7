#pragma once
// What the program does when the web process of its window ends (a crash,
// the memory limit, an end by the API): reload the interface at once, a few
// times within a window of time; past that, ask the user, since a page that
// keeps ending would otherwise reload in a loop.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace qn::app {

inline constexpr std::size_t page_reloads_allowed = 3;
inline constexpr std::uint64_t page_reload_window_ms = 120'000;

enum class PageStep { reload, ask, wait };

// Pure: times are monotonic milliseconds.
class PageRecovery {
public:
    // One end of the page's process at `now_ms`: reload while fewer than
    // page_reloads_allowed reloads happened in the last page_reload_window_ms,
    // ask otherwise; while the question is open, wait.
    PageStep on_end(std::uint64_t now_ms);
    // The user's answer to the question: a reload counts anew from here.
    void answered_reload(std::uint64_t now_ms);
    bool asking() const { return asking_; }

private:
    std::deque<std::uint64_t> reloads_;
    bool asking_ = false;
};

// "crashed", "exceeded_memory", "terminated_by_api".
std::string_view web_process_end_name(platform::WebProcessEnd end);

// The action-log detail of one end: "reason=<name> next=<reload|ask|wait>".
std::string web_process_detail(platform::WebProcessEnd end, PageStep step);

// The host's handler: records the end off the main thread (action log entry
// "app.webprocess" and the crash record), then reloads or asks. Main thread.
void on_web_process_ended(platform::WebProcessEnd end);

}  // namespace qn::app
