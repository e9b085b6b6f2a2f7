/*
 * Binds the four export commands to the gpuexport functions that do the work. Each handler looks
 * up the shared states while its context is at hand, then gives the blocking pool a job that owns
 * its arguments and produces the answer. The source and frame messages share one builder, as they
 * differ only in name and body, while begin and end have typed arguments and results.
 */
#include "app/machine/gpu_export_commands.h"

#include <memory>
#include <stdexcept>

#include "app/dispatch/blocking.h"
#include "base/json.h"
#include "base/runtime.h"
#include "core/fault.h"
#include "gpuexport/export_finish.h"
#include "gpuexport/export_start.h"
#include "media/encoder/media_env.h"
#include "platform/heap.h"

namespace qn::app {

namespace {

// States registered at start-up live as long as the process.
template <class T>
T* shared_state(const CommandContext& context) {
    T* state = context.state<T>();
    // Throwing here lets callers dereference the pointer without a check of their own.
    if (state == nullptr) throw std::logic_error("state not registered");
    return state;
}

render::Result<render::Gpu> open_gpu() {
    return render::engine_guard([] { return render::gpu_open(); });
}

// A message command: the request copied, answered from the blocking pool.
CommandSpec message_command(std::string_view name,
                            base::Result<void> (*body)(const gpuexport::GpuExportState&, const gpuexport::GpuRequest&)) {
    return {name, CommandThread::task, [body](const CommandContext& context, ReplyOnce reply) {
                auto state = shared_state<gpuexport::GpuExportState>(context);
                // The job can outlive this handler and its context, so it gets its own request.
                // The shared pointer lets the closure be copied without copying the frame data
                // again.
                auto request = std::make_shared<gpuexport::GpuRequest>(gpu_request_of(context.request()));
                const bool queued = base::Runtime::global().spawn_blocking([state, request, reply, body] {
                    auto sent = body(*state, *request);
                    reply(sent ? resolve_null() : reject_text(sent.error().message));
                });
                // A refused job never runs its closure, so the answer has to come from here;
                // otherwise the caller would wait forever.
                if (!queued) reply(reject_text("task was cancelled"));
            }};
}

}  // namespace

gpuexport::GpuRequest gpu_request_of(const platform::CommandRequest& request) {
    gpuexport::GpuRequest out;
    out.headers = request.headers;
    if (request.body) {
        out.raw = *request.body;
    } else {
        auto value = base::json::parse(request.args_json);
        // Text that does not parse becomes a default JSON value instead of an error at this point.
        out.json = value ? std::move(*value) : base::json::Value();
    }
    return out;
}

void add_gpu_export_commands(CommandTable& table) {
    using namespace gpuexport;
    table.add(task_command_later<GpuExportBeginArgs, GpuExportStarted>(
        "gpu_export_begin", [](GpuExportBeginArgs args, const CommandContext& c, Completion<GpuExportStarted> done) {
            auto ffmpeg = shared_state<media::FfmpegState>(c);
            auto state = shared_state<GpuExportState>(c);
            // The lambda is mutable because the arguments are moved on into gpu_export_start, so
            // the job can run only once.
            on_blocking_pool<GpuExportStarted>(std::move(done), [ffmpeg, state, args = std::move(args)]() mutable {
                return gpu_export_start(media::media_env(), *ffmpeg, *state, std::move(args), open_gpu);
            });
        }));
    table.add(message_command("gpu_export_source", gpu_export_source));
    table.add(message_command("gpu_export_frame", gpu_export_frame));
    table.add(task_command_later<GpuExportEndArgs, GpuExportFinished>(
        "gpu_export_end", [](GpuExportEndArgs args, const CommandContext& c, Completion<GpuExportFinished> done) {
            auto ffmpeg = shared_state<media::FfmpegState>(c);
            auto state = shared_state<GpuExportState>(c);
            on_blocking_pool<GpuExportFinished>(std::move(done), [ffmpeg, state, args = std::move(args)] {
                // The result is kept in a local so that the heap release runs after the export has
                // finished but before the answer goes out.
                auto finished = gpu_export_finish(media::media_env(), *ffmpeg, *state, args);
                // The export thread, its device and its decoders are gone: hand their pages back.
                platform::release_free_heap();
                return finished;
            });
        }));
}

}  // namespace qn::app
