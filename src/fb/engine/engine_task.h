#pragma once
// The one background task of the review exchange: started by the first
// wake-up, it runs engine passes, polls the inbox every 60 s while the
// exchange is online, backs off while the service is out of reach, and
// ends by itself once the exchange is not online and the journal is empty.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/runtime.h"
#include "fb/api/fb_error.h"
#include "fb/engine/engine_pass.h"
#include "fb/frame.h"

namespace qn::fb {

inline constexpr std::chrono::seconds kInboxEvery{60};

// The bound of QN_TEST_INBOX_MS (whole milliseconds from 1000 to
// kInboxEvery), only with --automation, so that an end-to-end run sees the
// engine's own next poll in seconds; none otherwise and for anything else.
std::optional<std::chrono::milliseconds> test_inbox_every(const std::vector<std::string>& args, const char* value);
// The inbox period of the engines started from now on (kInboxEvery unless set).
void set_inbox_every(std::chrono::milliseconds every);

// The wait after the n-th transient cycle in a row: 10 s doubled n − 1
// times, at most 180 s.
std::chrono::seconds backoff_delay(std::uint32_t failures);

// Whether an inbox failure is one that waiting may cure.
bool transient_inbox_failure(const FbError& error);

// What the loop calls; the real steps unless a test says.
struct EngineEnv {
    std::function<FbResult<FbContext>(const FbState&)> context;
    std::function<PassResult(const FbContext&)> pass;
    std::function<FbResult<base::json::Value>(const FbContext&)> poll;
    std::function<void(const std::filesystem::path&)> expiry;
    std::function<void(const FbContext&)> sync_links;  // after each good poll; its failure is ignored
    std::function<void(const std::filesystem::path&)> check_items;
    std::function<bool(const std::filesystem::path&)> has_work;
    std::function<std::chrono::steady_clock::time_point()> now;
    // Waits up to `delay` for the wake-up; whether it came. A zero delay
    // only takes a permit that is there.
    std::function<bool(std::chrono::milliseconds delay)> wait;
    std::function<bool()> stopping;  // the process is shutting down
    std::chrono::milliseconds inbox_every = kInboxEvery;
};
EngineEnv real_engine_env(FbState& state);

// The body of the task; clears the running flag when it ends. Never throws.
void engine_loop(FbState& state, const EngineEnv& env);

// Starts the task through `spawn` when none runs, else gives the wake-up.
// Never blocks.
void start_or_wake_engine(FbState& state, const std::function<bool(base::Task)>& spawn,
                          std::function<EngineEnv()> make_env);
// On the runtime's blocking pool with the real steps (the jobs block).
// While held, only the permit is given: nothing starts.
void start_or_wake_engine(FbState& state);
// For end-to-end tests that drive single job turns themselves.
void hold_engine(bool held);

// Whether the journal holds any job (a plain read).
bool journal_has_work(const std::filesystem::path& folder);

// Marks received items whose files are no longer whole ("missing", or
// "gone" once the service expired them) and brings back "missing" ones
// whose files are whole again. Hashes outside the store lock.
void check_received_items(const std::filesystem::path& folder);

// The expiry facts of the cached threads into the registry.
void apply_inbox_expiry(const std::filesystem::path& folder);

}  // namespace qn::fb
