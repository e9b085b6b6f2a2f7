/*
 * Runs the export on the calling thread by taking one message at a time and doing its work before
 * the next. A rendered frame's read-back waits in context.pending and goes to the encoder only
 * after the following frame has been submitted, which lets the GPU work while the earlier pixels
 * are fetched; the finishing message sends the last one. Order matters because a frame draws from
 * the textures that earlier messages left. The first failed step ends the loop with its error.
 */
#include "gpuexport/render_loop.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "comp/frame.h"
#include "gpuexport/engine_result.h"
#include "gpuexport/native_feed.h"
#include "media/encoder/job_progress.h"

namespace qn::gpuexport {

namespace {

// The 4:2:0 planes in limited range whatever the colour tags say, as the
// encoder's own conversion of RGBA makes them; every other kind is full range.
render::OutKind out_kind(const render::ExportReadContext& read) {
    return render::OutKind::of(read.readback_kind, read.readback_kind == render::ReadbackKind::Yuv420 ? 1 : 0);
}

// The previous frame's pixels to the encoder.
base::Result<void> send_readback(ExportRenderContext& context, EncoderProc& encoder, render::ExportReadback readback) {
    StageTimes& times = context.times;
    {
        // The device's own time apart: the read-back then finds the frame done.
        StageClock clock(times.gpu);
        (void)context.gpu->device.poll(render::Poll::wait_for(readback.submission));
    }
    render::Result<std::vector<std::uint8_t>> bytes = [&] {
        StageClock clock(times.readback);
        return render::export_readback_wait(context.read, std::move(readback));
    }();
    if (!bytes) return base::fail(bytes.error());
    // An empty read-back is a success that is neither counted nor sent.
    if (bytes->empty()) return {};
    ++times.frames;
    StageClock clock(times.encode);
    return encoder_send_frame(encoder, std::move(*bytes));
}

base::Result<void> render_frame(RenderLoop& loop, ExportRenderContext& context, EncoderProc& encoder, FrameMsg& msg) {
    // The clips' textures must be filled before the frame that samples them is rendered. This
    // stays outside the record clock, as the feed keeps its own times.
    for (const auto& [handle, key] : msg.vids) {
        if (auto fed = context.native_feed(context, msg.n, handle, key); !fed) return fed;
    }
    std::optional<render::ExportReadback> previous;
    {
        StageClock clock(context.times.record);
        auto frame = render::decode_frame(msg.body);
        if (!frame) return base::fail(frame.error());
        // The raw frames sent to the encoder have one fixed size, so a frame of another size is an
        // error.
        if (frame->w != context.width || frame->h != context.height) {
            return base::fail("кадр " + std::to_string(frame->w) + "×" + std::to_string(frame->h) + " вместо " +
                              std::to_string(context.width) + "×" + std::to_string(context.height));
        }
        // The exchange takes the slot out of the context, so the same slot cannot be passed to two
        // renders.
        auto readback = render::render_export_frame(*context.gpu, *context.kit, *context.comp, *frame,
                                                    out_kind(context.read), context.width,
                                                    context.height, std::exchange(context.read.readback_slot, std::nullopt));
        if (!readback) return base::fail(readback.error());
        // The first frame finds nothing pending and sends nothing; the second puts itself there
        // and takes out the first.
        previous = std::exchange(context.pending, std::move(*readback));
    }
    msg.body = {};
    if (previous) {
        if (auto sent = send_readback(context, encoder, std::move(*previous)); !sent) return sent;
    }
    ++loop.rendered;
    const auto now = std::chrono::steady_clock::now();
    // The comparison is strict on whole milliseconds: 250 elapsed reports nothing, 251 does.
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - loop.last_progress) > progress_every) {
        loop.last_progress = now;
        media::emit_ffmpeg_progress(
            loop.env, {loop.job, loop.encoder, render_progress_ratio(loop.rendered, loop.total), false, std::nullopt});
    }
    return {};
}

}  // namespace

double render_progress_ratio(std::uint64_t rendered, std::uint64_t total) {
    if (total == 0) return -1.0;
    // 30 of 120 frames give 0.03 + 0.97 × 0.25 = 0.2725; more frames than planned stay at 1.
    return 0.03 + 0.97 * std::min(static_cast<double>(rendered) / static_cast<double>(total), 1.0);
}

base::Result<void> gpu_export_render_loop(RenderLoop& loop, ExportRenderContext& context, EncoderProc& encoder) {
    while (true) {
        std::optional<GpuExportMsg> message;
        // The bounded wait lets a cancel be noticed while no messages come. Cancel is tested
        // first, so a message received together with it is discarded.
        const auto got = loop.messages.receive_for(cancel_watch, message);
        if (loop.cancel.stop_requested()) return base::fail(std::string(media::cancelled_error));
        // A channel that closes before the finishing message is an error, since frames may be
        // lacking.
        if (got == MessageChannel::Wait::closed) return base::fail(std::string(frames_stopped_error));
        if (got == MessageChannel::Wait::timeout) continue;
        base::Result<void> step;
        bool finished = false;
        std::visit(
            [&](auto& msg) {
                using M = std::decay_t<decltype(msg)>;
                if constexpr (std::is_same_v<M, SourceMsg>) {
                    step = put_source(context, msg.handle, msg.width, msg.height, msg.pixels, msg.form);
                } else if constexpr (std::is_same_v<M, DropMsg>) {
                    for (const std::uint32_t handle : msg.handles) render::drop_source(*context.comp, handle);
                } else if constexpr (std::is_same_v<M, FrameMsg>) {
                    step = render_frame(loop, context, encoder, msg);
                } else {
                    // This branch takes whatever type the ones above do not name, so a new message
                    // type needs its own branch or it would end the export.
                    finished = true;
                    if (auto last = std::exchange(context.pending, std::nullopt)) {
                        step = send_readback(context, encoder, std::move(*last));
                    }
                }
            },
            *message);
        if (!step) return step;
        if (finished) return {};
    }
}

}  // namespace qn::gpuexport
