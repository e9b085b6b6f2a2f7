#pragma once
// gpu_export_begin, gpu_export_source, gpu_export_frame and gpu_export_end.
// Each runs on the blocking pool: begin waits for probes, the sound and the
// thread's start-up, end for the encoder, and a send while three messages
// wait, so none of them holds a runtime worker that other commands (the
// encoder tool's cancel among them) need.
#include "app/dispatch/dispatch.h"
#include "gpuexport/request_parts.h"

namespace qn::app {

void add_gpu_export_commands(CommandTable& table);

// The request's headers and its body: raw bytes over the command scheme,
// the JSON argument value over the JSON channel.
gpuexport::GpuRequest gpu_request_of(const platform::CommandRequest& request);

}  // namespace qn::app
