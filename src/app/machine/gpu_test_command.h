#pragma once
// qn_test_gpu_adapter, registered only with --automation: opens the render
// engine's GPU the way an export does and answers its adapter report.
#include <cstdint>
#include <string>
#include <tuple>

#include "app/dispatch/command_args.h"
#include "app/dispatch/dispatch.h"

namespace qn::app {

struct GpuAdapterAnswer {
    std::string adapter;  // the report text, one JSON object
    double ms = 0;        // how long opening the device took
    static constexpr auto fields =
        std::tuple{arg("adapter", &GpuAdapterAnswer::adapter), arg("ms", &GpuAdapterAnswer::ms)};
};

// Runs on the blocking pool: opening a device blocks for a while.
void test_gpu_adapter(Completion<GpuAdapterAnswer> done);

}  // namespace qn::app
