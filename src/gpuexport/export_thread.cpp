/*
 * Runs one GPU export from opening the device to publishing the output, on a thread that
 * launch_export_thread starts. The body fills an ExportRenderContext, starts the encoder, answers
 * the waiting start through plan.reply, then hands control to the render loop. Afterwards the
 * order is fixed: error text into the status slot, message channel closed, GPU released, encoder
 * ended, output published or discarded. Failures after the reply reach other threads through the
 * status slot and the thread's outcome.
 */
#include "gpuexport/export_thread.h"

#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "media/encoder/tool_process.h"
#include "media/encoder/job_progress.h"
#include "pool/purge.h"
#include "gpuexport/native_feed.h"
#include "gpuexport/render_loop.h"
#include "probe/probe.h"

namespace qn::gpuexport {

namespace {

void purge(ExportRenderContext& context) {
    if (!context.gpu) return;
    render::PurgeSteps steps;
    steps.drop_decoders = [&] { context.decoders.clear(); };
    steps.readback_slot = &context.read.readback_slot;
    // These two pointers lead into the object context.comp owns, so they dangle once
    // drop_comp_and_kit has run.
    steps.sources = &context.comp->sources;
    steps.pool = &context.comp->pool;
    steps.drop_comp_and_kit = [&] {
        context.pending.reset();
        context.comp.reset();
        context.yuv_kit.reset();
        context.kit.reset();
    };
    steps.gpu = context.gpu.get();
    steps.drop_gpu = [&] {
        // context.read holds a plain pointer to the GPU that context.gpu owns, so it is cleared
        // before the owner lets go.
        context.read.gpu = nullptr;
        context.gpu.reset();
    };
    render::gpu_export_pool_purge(steps);
}

// Step 10: the encoder ended after the loop's outcome.
base::Result<void> end_encoder(const GpuExportPlan& plan, EncoderProc& encoder, const base::Result<void>& looped) {
    // The kind of failure is told by its text alone, so the "write: " prefix must stay as the
    // render loop spells it. A failed write often means the encoder itself has stopped, so its own
    // exit is examined before the loop's error is accepted.
    const bool write_failure = !looped && looped.error().message.starts_with("write: ");
    if (looped || write_failure) {
        auto waited = encoder_wait(encoder);
        if (!waited) {
            if (waited.error().cancelled) return base::fail(std::string(media::cancelled_error));
            return base::fail(write_render_error_log(*plan.env, plan.args, waited.error().lines));
        }
        // Reached when the encoder ended well. After a write failure this still returns that
        // failure, so the export does not count as done.
        return looped;
    }
    // Any other failure: the encoder is killed and its output dropped.
    if (encoder.queue) encoder.queue->close_sender();
    // The wait is bounded at ten seconds, and both results are ignored because the loop's error is
    // the one to report.
    if (encoder.child) {
        (void)encoder.child->kill();
        (void)encoder.child->wait_for(std::chrono::seconds(10));
    }
    return looped;
}

}  // namespace

base::Result<void> gpu_export_thread(GpuExportPlan plan, const GpuOpener& open_gpu) {
    GpuExportStatus& status = *plan.status;
    ExportRenderContext context;
    context.natives = plan.natives;
    auto gpu = open_gpu();
    if (!gpu) {
        const std::string text = set_export_error(status, gpu.error());
        // Each path through the start-up answers the reply exactly once: here, at an encoder
        // failure, or with the adapter report.
        plan.reply.set_value(base::fail(text));
        return base::fail(text);
    }
    context.gpu = std::make_unique<render::Gpu>(std::move(*gpu));
    context.kit = std::make_unique<render::Kit>(*context.gpu);
    context.yuv_kit = std::make_unique<render::YuvKit>(*context.gpu);
    const auto [kind, pipe_format] = readback_pix_fmt(plan.bits, plan.spec, plan.encoder);
    context.comp = std::make_unique<render::Comp>();
    context.ffmpeg = plan.ffmpeg;
    context.ffprobe = plan.ffprobe;
    context.fps = plan.spec.fps;
    context.decoder_priority = media::work_priority(plan.spec.background);
    context.width = plan.spec.w;
    context.height = plan.spec.h;
    context.read = render::ExportReadContext{context.gpu.get(), std::nullopt, plan.spec.w, plan.spec.h,
                                             pipe_format != "gbrpf32le", kind};
    context.native_feed = native_clip_feed;

    auto encoder = start_encoder(plan.ffmpeg, plan.args, plan.cancel, media::work_priority(plan.spec.background));
    if (!encoder) {
        const std::string text = set_export_error(status, encoder.error().message);
        plan.reply.set_value(base::fail(text));
        purge(context);
        return base::fail(text);
    }
    // Answered before the first frame is rendered, so the waiting start is released now and not at
    // the end of the export.
    plan.reply.set_value(render::adapter_report(context.gpu->adapter));

    RenderLoop loop{*plan.messages, *plan.env, plan.job, plan.encoder, plan.frames, plan.cancel};
    loop.last_progress = std::chrono::steady_clock::now();
    const base::Result<void> looped = gpu_export_render_loop(loop, context, *encoder);
    // No message is taken any more: a waiting send is answered from the slot.
    if (!looped) set_export_error(status, looped.error().message);
    // Must follow the error text: gpu_export_send reads the slot as soon as its send is refused,
    // and would otherwise find it empty and report thread_stopped_error.
    plan.messages.reset();
    StageTimes times = context.times;
    purge(context);
    // The lambda limits the clock's life to the encoder's ending, so the clock is gone before
    // set_times copies the times.
    base::Result<void> ended = [&] {
        StageClock clock(times.drain);
        return end_encoder(plan, *encoder, looped);
    }();
    status.set_times(times);
    // A failed publish replaces the success in `ended`, so it goes through the same discard and
    // error report as a failed encoder.
    if (ended && plan.staging) ended = plan.staging->publish();
    if (plan.audio) base::file_io::remove_file(*plan.audio);
    if (!ended) {
        if (plan.staging) plan.staging->discard();
        // May overwrite the text set after the loop: a "write: " error gives way to the encoder's
        // own error log when the encoder failed too.
        set_export_error(status, ended.error().message);
    }
    return ended;
}

base::Result<ExportThread> launch_export_thread(const std::string& job, std::function<base::Result<void>()> body) {
    ExportThread launched;
    launched.outcome = std::make_shared<std::optional<base::Result<void>>>();
    const std::string name = "qn-gpu-export-" + job;
    try {
        // Everything is captured by value, so the thread needs nothing from this call's stack. The
        // outcome slot is shared, and should be read only after a join, since it has no lock.
        launched.thread = std::thread([name, body = std::move(body), outcome = launched.outcome] {
            base::file_io::set_thread_name(name.c_str());
            try {
                *outcome = body();
            } catch (...) {
                // An exception is the thread's crash: the outcome stays empty.
            }
        });
    } catch (const std::system_error& error) {
        return base::fail(base::os_error(error.code().value()).message);
    }
    return launched;
}

}  // namespace qn::gpuexport
