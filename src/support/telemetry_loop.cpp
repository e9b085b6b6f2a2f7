#include "support/telemetry_loop.h"

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/file_io.h"
#include "base/runtime.h"
#include "support/crash.h"

namespace qn::support {

namespace {

// The request itself gives up after 15 s; the wait only guards against a
// pool that never runs it. The crash report first builds its snapshot.
constexpr std::chrono::seconds send_bound{20};
constexpr std::chrono::seconds crash_send_bound{50};

// Runs `work` on the runtime's blocking pool and waits for it within `bound`.
template <class T>
base::Result<T> awaited(std::function<base::Result<T>()> work, std::chrono::milliseconds bound) {
    auto promise = std::make_shared<std::promise<base::Result<T>>>();
    auto future = promise->get_future();
    const bool queued = base::Runtime::global().spawn_blocking([promise, work = std::move(work)] {
        try {
            promise->set_value(work());
        } catch (const std::exception& e) {
            promise->set_value(base::fail(e.what()));
        }
    });
    if (!queued) return base::fail("the runtime has stopped");
    if (future.wait_for(bound) != std::future_status::ready) return base::fail("no answer in time");
    return future.get();
}

std::mutex thread_lock;
// Never destroyed: the detached thread may still read it during the exit.
std::stop_source& thread_stop() {
    static auto* stop = new std::stop_source;
    return *stop;
}
bool thread_started = false;

}  // namespace

TelemetryLoopEnv TelemetryLoopEnv::process() {
    TelemetryLoopEnv env;
    env.folder = [] { return telemetry_app_dir(); };
    env.now = telemetry_now;
    env.random = [](std::uint64_t low, std::uint64_t high) { return random_between(low, high); };
    env.previous_crash = [] {
        (void)handle_previous_crash([](const CrashRecord& record) {
            return awaited<void>([record] { return send_crash_report(record); }, crash_send_bound);
        });
    };
    env.presence = [] { return presence_state(); };
    env.send_presence = [](const std::string& state) {
        return awaited<void>([state] { return support::send_presence(state); }, send_bound);
    };
    env.send_usage = [](const UsageReport& report) {
        return awaited<bool>([report] { return send_telemetry(report); }, send_bound);
    };
    return env;
}

TelemetrySender::TelemetrySender(TelemetryLoopEnv env) : env_(std::move(env)) {}

bool TelemetrySender::start() {
    auto folder = env_.folder();
    if (!folder) return false;
    folder_ = std::move(*folder);
    const std::int64_t t0 = env_.now();
    set_session_start(t0);
    set_workspace_clock(t0);
    PreviousSession previous = heartbeat_start(folder_, t0);
    // What the previous run could not report goes out only when this run
    // starts with consent; otherwise it is dropped.
    if (consent_telemetry_on()) {
        feature_counts_restore(std::move(previous.feature_counts));
        previous_pending_ = previous.valid;
        previous_report_.workspace = previous.workspace;
        previous_report_.session_seconds = previous.seconds;
        if (!previous.workspace_time.empty()) previous_report_.workspace_time = std::move(previous.workspace_time);
    }
    if (env_.previous_crash) env_.previous_crash();
    previous_at_ = t0 + static_cast<std::int64_t>(env_.random(10, 30));
    next_periodic_ = t0 + static_cast<std::int64_t>(env_.random(3300, 3900));
    next_heartbeat_ = t0 + kHeartbeatEvery;
    next_presence_ = t0 + kPresenceFirst;
    return true;
}

void TelemetrySender::pass() {
    const std::int64_t now = env_.now();
    workspace_tick(now);
    heartbeat(now);
    previous_run(now);
    announcement(now);
    presence(now);
    periodic(now);
}

void TelemetrySender::heartbeat(std::int64_t now) {
    if (now < next_heartbeat_) return;
    heartbeat_write(folder_, session_start(), now, feature_counts_snapshot(), current_workspace(),
                    workspace_time_snapshot());
    next_heartbeat_ = now + kHeartbeatEvery;
}

void TelemetrySender::previous_run(std::int64_t now) {
    if (!previous_pending_ || now < previous_at_ || !consent_telemetry_on()) return;
    if (env_.send_usage(previous_report_)) previous_pending_ = false;
}

void TelemetrySender::announcement(std::int64_t now) {
    if (announced_ || previous_pending_ || now < previous_at_ || !consent_telemetry_on()) return;
    UsageReport report;
    report.is_new_session = true;
    report.workspace = current_workspace();
    (void)env_.send_usage(report);
    announced_ = true;
}

void TelemetrySender::presence(std::int64_t now) {
    if (now < next_presence_) return;
    next_presence_ = now + kPresenceEvery;
    if (consent_telemetry_on()) (void)env_.send_presence(env_.presence());
}

void TelemetrySender::periodic(std::int64_t now) {
    // Without consent the turn waits, so it goes out at the first pass after
    // consent is given.
    if (now < next_periodic_ || !consent_telemetry_on()) return;
    const auto interval = static_cast<std::int64_t>(env_.random(3300, 3900));
    const std::uint64_t withdrawals = telemetry_withdrawals();
    UsageReport report;
    CountMap features = feature_counts_take();
    if (!features.empty()) report.feature_counts = feature_counts_json(features);
    const std::int64_t started = session_start();
    if (started > 0) report.session_seconds = std::max<std::int64_t>(0, now - started);
    workspace_tick(now);
    CountMap times = workspace_time_take();
    if (!times.empty()) report.workspace_time = times;
    report.workspace = current_workspace();
    // A failed report gives its counts back to the next one, unless the
    // consent was withdrawn meanwhile: what the withdrawal emptied stays gone.
    if (!env_.send_usage(report) && telemetry_withdrawals() == withdrawals) {
        feature_counts_restore(std::move(features));
        workspace_time_restore(std::move(times));
    }
    next_periodic_ = now + interval;
}

void telemetry_loop(TelemetryLoopEnv env, std::chrono::milliseconds pass_wait, std::stop_token stop) {
    TelemetrySender sender(std::move(env));
    if (!sender.start()) return;
    while (base::sleep_unless_stopped(pass_wait, stop)) sender.pass();
}

void start_telemetry_thread(std::chrono::milliseconds pass_wait) {
    std::lock_guard lock(thread_lock);
    if (thread_started) return;
    try {
        std::thread([pass_wait, stop = thread_stop().get_token()] {
            base::file_io::set_thread_name("qn-telemetry");
            base::run_guarded([&] { telemetry_loop(TelemetryLoopEnv::process(), pass_wait, stop); });
        }).detach();
        thread_started = true;
    } catch (...) {
        // No thread: the waiting record stays for the next start.
    }
}

void stop_telemetry_thread() { thread_stop().request_stop(); }

}  // namespace qn::support
