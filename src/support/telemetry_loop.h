#pragma once
// The telemetry thread "qn-telemetry": at its start it reads the previous
// run's heartbeat and sends the crash record an earlier run left; then one
// pass every 15 s credits workspace time, keeps the heartbeat fresh, reports
// the previous run once, announces this one once, sends presence every
// 300 s and a usage report every 3300 to 3900 s. Every report waits for the
// telemetry consent at the moment it is sent.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "support/heartbeat.h"
#include "support/usage.h"

namespace qn::support {

inline constexpr std::chrono::milliseconds kTelemetryPass{15'000};
inline constexpr std::int64_t kHeartbeatEvery = 90;
inline constexpr std::int64_t kPresenceFirst = 30;
inline constexpr std::int64_t kPresenceEvery = 300;

// What the loop works with. process() gives the program's own: the settings
// folder, the telemetry clock, the clock's jitter, the crash record of the
// previous run and the real sends, each awaited on the shared runtime within
// a bound. Tests replace what they drive.
struct TelemetryLoopEnv {
    std::function<std::optional<std::filesystem::path>()> folder;
    std::function<std::int64_t()> now;
    std::function<std::uint64_t(std::uint64_t, std::uint64_t)> random;
    std::function<void()> previous_crash;
    std::function<std::string()> presence;
    std::function<base::Result<void>(const std::string& state)> send_presence;
    std::function<base::Result<bool>(const UsageReport& report)> send_usage;

    static TelemetryLoopEnv process();
};

// The schedule and what is still owed, pass by pass.
class TelemetrySender {
public:
    explicit TelemetrySender(TelemetryLoopEnv env);

    // The start: false (and nothing done) without a settings folder.
    bool start();
    // One pass at env.now(), in the fixed order tick, heartbeat, previous
    // run, announcement, presence, periodic report.
    void pass();

private:
    void heartbeat(std::int64_t now);
    void previous_run(std::int64_t now);
    void announcement(std::int64_t now);
    void presence(std::int64_t now);
    void periodic(std::int64_t now);

    TelemetryLoopEnv env_;
    std::filesystem::path folder_;
    UsageReport previous_report_;
    bool previous_pending_ = false;
    bool announced_ = false;
    std::int64_t previous_at_ = 0;
    std::int64_t next_periodic_ = 0;
    std::int64_t next_heartbeat_ = 0;
    std::int64_t next_presence_ = 0;
};

// The thread's body: the start, then a pass after every `pass_wait` until
// `stop` is requested, which ends the wait at once.
void telemetry_loop(TelemetryLoopEnv env, std::chrono::milliseconds pass_wait, std::stop_token stop);

// Starts "qn-telemetry" once. Returns at once.
void start_telemetry_thread(std::chrono::milliseconds pass_wait = kTelemetryPass);
// The exit: the thread ends within its current wait (a send under way is cut
// short by the runtime's own stop).
void stop_telemetry_thread();

}  // namespace qn::support
