// Page -> native -> page inside the process: a request goes through the
// dispatcher, the body, the reply writer and a responder that wakes the
// caller, the way the window's command channel does.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/dispatch/dispatch.h"
#include "base/runtime.h"

namespace {

using namespace qn;

struct SizeArgs {
    std::uint32_t bytes = 0;
    // Ties the JSON key to the member, so {"bytes":1048576} sets bytes to 1048576.
    static constexpr auto fields = std::tuple{app::arg("bytes", &SizeArgs::bytes)};
};

// Built on the first call and shared by reference afterwards, so later round trips don't pay for
// filling the table.
const app::CommandTable& bench_table() {
    static const app::CommandTable table = [] {
        app::CommandTable t;
        t.add(app::main_command<app::NoArgs>("bench_main_empty", [] { return base::Result<void>{}; }));
        t.add(app::task_command<app::NoArgs>("bench_task_empty", [] { return base::Result<void>{}; }));
        t.add(app::task_command<SizeArgs>("bench_task_bytes", [](const SizeArgs& a) {
            return base::Result<std::string>(std::string(a.bytes, 'x'));
        }));
        return t;
    }();
    return table;
}

// One call and its wait for the reply.
std::size_t round_trip(const std::string& name, const std::string& args) {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::size_t bytes = 0;
    platform::CommandRequest request;
    request.name = name;
    request.args_json = args;
    app::dispatch_command(
        bench_table(), std::move(request),
        [&](platform::CommandReply reply) {
            // Notifies with the lock held: the caller needs that lock to leave its wait, so it
            // can't destroy cv in the middle of notify_one.
            std::lock_guard guard(lock);
            bytes = reply.json.size();
            done = true;
            cv.notify_one();
        },
        base::Runtime::global());
    std::unique_lock guard(lock);
    // The predicate is tested before sleeping, so a reply that came before this line is not
    // missed.
    cv.wait_for(guard, std::chrono::seconds(10), [&] { return done; });
    return bytes;
}

void BM_MainEmpty(benchmark::State& state) {
    // The handler does nothing, so the time measured is that of the path around it.
    for (auto _ : state) benchmark::DoNotOptimize(round_trip("bench_main_empty", "{}"));
}
BENCHMARK(BM_MainEmpty);

void BM_TaskEmpty(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(round_trip("bench_task_empty", "{}"));
}
// The caller sleeps until the reply, and sleep uses no CPU time, so wall time is measured instead.
BENCHMARK(BM_TaskEmpty)->UseRealTime();

void BM_TaskReply(benchmark::State& state) {
    // Built outside the loop to keep it out of the timing.
    const std::string args = "{\"bytes\":" + std::to_string(state.range(0)) + "}";
    for (auto _ : state) benchmark::DoNotOptimize(round_trip("bench_task_bytes", args));
    // Counts the requested payload only, not the JSON around it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TaskReply)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
