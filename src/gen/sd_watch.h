#pragma once
// One run of the image engine as a child process, watched until it ends:
// its two output streams read line by line (progress to the page), the
// engine stopped when the caller raises the stop flag, when it reported a
// fatal error and did not exit, or when it stayed silent too long; the last
// lines of its output handed back. The exit code is never looked at: the
// caller judges a run by the files it finds.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agg/gen_progress.h"
#include "base/error.h"
#include "base/process.h"

namespace qn::gen {

inline constexpr std::string_view kCancelledText = "Запрос отменён";
// What the watcher appends to the lines of an engine it stopped for silence.
inline constexpr std::string_view kStallMark = "[QN] движок молчал";
inline constexpr std::size_t kTailLines = 12;

// The watcher's bounds; tests shorten them.
struct WatchTimes {
    std::chrono::milliseconds poll{150};
    std::chrono::milliseconds fatal_grace{6000};
    std::chrono::milliseconds silence{300'000};
    std::chrono::milliseconds stop_poll{60};
    std::chrono::milliseconds stop_bound{1500};
    // How long the end waits for the readers once the engine is gone; only
    // a descendant that left the engine's process group can hold a pipe open.
    std::chrono::milliseconds readers_bound{5000};
};

struct SdRunRequest {
    std::filesystem::path program;
    std::filesystem::path working_folder;
    std::vector<std::string> words;
    std::shared_ptr<const std::atomic<bool>> stop;  // raised only by the caller
    agg::EventSink app;                             // none: no progress events
    WatchTimes times;
};

// Blocks for the whole run. Ok: the last lines joined with "\n" (the engine
// ended by itself, or was stopped after a fatal marker or for silence).
// Err: "не запустить движок: …", "Запрос отменён" once the engine was
// stopped, or the reason the run could not be watched. Every end stops a
// running engine and drains the readers before it takes the engine off the
// list that the shut-down ends.
base::Result<std::string> sd_spawn_and_watch(const SdRunRequest& request);

// SIGTERM, then a look every stop_poll for up to stop_bound, then SIGKILL to
// the engine's whole process group and one more look.
void engine_stop(base::Child& child, const WatchTimes& times = {});

// The engine ran out of memory or lost the graphics device.
bool classify_engine_error(std::string_view text);

// The stall line for the given silence bound.
std::string stall_line(std::chrono::milliseconds silence);

}  // namespace qn::gen
