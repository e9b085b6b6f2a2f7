/*
 * Opens the GPU on the blocking pool, times it and hands the adapter report or an error to the
 * completion.
 */
#include "app/machine/gpu_test_command.h"

#include <chrono>
#include <memory>

#include "base/runtime.h"
#include "core/fault.h"
#include "core/gpu.h"
#include "probe/probe.h"

namespace qn::app {

namespace {

base::Result<GpuAdapterAnswer> open_and_report() {
    const auto start = std::chrono::steady_clock::now();
    auto report = render::engine_guard([]() -> render::Result<std::string> {
        auto gpu = render::gpu_open();
        if (!gpu) return render::fail(gpu.error());
        return render::adapter_report(gpu->adapter);
    });
    // The time spans the whole guarded call, including the report and the release of the local
    // `gpu`.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!report) return base::fail(report.error());
    return GpuAdapterAnswer{std::move(*report), took.count()};
}

}  // namespace

void test_gpu_adapter(Completion<GpuAdapterAnswer> done) {
    // Both the job and the refusal path need the completion, so it is shared; just one of them
    // calls it.
    auto shared = std::make_shared<Completion<GpuAdapterAnswer>>(std::move(done));
    const bool queued = base::Runtime::global().spawn_blocking([shared] { (*shared)(open_and_report()); });
    if (!queued) (*shared)(base::fail("программа завершается"));
}

}  // namespace qn::app
