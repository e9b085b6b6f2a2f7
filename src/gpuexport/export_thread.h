#pragma once
// The thread "qn-gpu-export-{job}" of one GPU export: opens the GPU, builds
// the engine, starts the encoder, answers the waiting start once, runs the
// render loop, releases the GPU, ends the encoder and publishes the output
// only after the encoder succeeded.
#include "base/error.h"
#include "gpuexport/encoder_proc.h"
#include "gpuexport/export_plan.h"

namespace qn::gpuexport {

// How the thread opens its GPU; tests hand in their own.
using GpuOpener = std::function<render::Result<render::Gpu>()>;

base::Result<void> gpu_export_thread(GpuExportPlan plan, const GpuOpener& open_gpu);

// Starts the thread named after the job; its result goes into the
// outcome slot, which stays empty when the body ended by an exception.
base::Result<ExportThread> launch_export_thread(const std::string& job, std::function<base::Result<void>()> body);

}  // namespace qn::gpuexport
