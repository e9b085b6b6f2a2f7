/*
 * Runs one ffmpeg process and moves frames into it across threads. start_encoder spawns the
 * process and a writer thread; encoder_send_frame puts buffers into the queue, the writer takes
 * them out and pushes them down the pipe, and encoder_wait closes the queue, joins the writer and
 * judges the exit. The writer leaves its result in writer_outcome, which the other side reads only
 * after joining it. A handle that is dropped early goes through abandon, which kills the process
 * instead of waiting for it.
 */
#include "gpuexport/encoder_proc.h"

#include <algorithm>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "media/encoder/job_runner.h"

namespace qn::gpuexport {

namespace {

using namespace std::chrono_literals;

// Up to PIPE_BUF a pipe write is all or nothing, so a slice that times out
// was not written at all and is tried again.
constexpr std::size_t write_slice = 4096;
// Kept short because write_all looks between attempts whether the process has ended.
constexpr auto slice_wait = 500ms;
constexpr std::string_view write_timed_out = "timed out writing";
constexpr auto kill_bound = 10s;
constexpr auto log_grace = 5s;
constexpr auto poll_step = 200ms;

base::Result<void> write_all(base::Child& child, std::string_view bytes) {
    while (!bytes.empty()) {
        // A 10000-byte buffer goes out as 4096, 4096 and 1808 bytes.
        const std::string_view slice = bytes.substr(0, write_slice);
        auto written = child.write_stdin(slice, slice_wait);
        if (!written) {
            // Only a time-out while the process still lives is retried, with the same slice. The
            // time-out is recognised by the start of its message, so write_timed_out must match
            // the text that write_stdin gives.
            if (written.error().message.starts_with(write_timed_out) && !child.try_wait()) continue;
            return written;
        }
        bytes.remove_prefix(slice.size());
    }
    return {};
}

// The writer's end, then the process's: the kill covers an encoder stuck
// after its input ended.
std::optional<base::ExitStatus> wait_bounded(base::Child& child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left counts as expired. With 450 ms
        // left the waits are at most 200, 200 and about 50 ms.
        if (left <= 0ms) return std::nullopt;
        if (auto status = child.wait_for(std::min<std::chrono::milliseconds>(left, poll_step))) return status;
    }
}

}  // namespace

void EncoderLog::add(std::string_view line) {
    // Lines are added by the output reader while the export thread may be taking them.
    std::lock_guard lock(mutex_);
    if (lines_.size() < encoder_log_lines) lines_.push_back(base::text::to_valid_utf8(line));
}

std::vector<std::string> EncoderLog::take() {
    std::lock_guard lock(mutex_);
    return std::move(lines_);
}

base::OutputMode encoder_log_collector(std::shared_ptr<EncoderLog> log) {
    // The callback shares ownership of the log, so a line that arrives after the handle has moved
    // or gone still has somewhere to go.
    return base::OutputMode::lines([log = std::move(log)](std::string_view line) { log->add(line); });
}

WriterOutcome encoder_writer_thread(FrameChannel& frames, base::Child& child) {
    WriterOutcome outcome;
    while (auto buffer = frames.receive()) {
        const std::string_view bytes(reinterpret_cast<const char*>(buffer->data()), buffer->size());
        if (auto written = write_all(child, bytes); !written) {
            outcome = "кодер не принял кадр: " + written.error().message;
            break;
        }
    }
    // Closing the pipe is how ffmpeg learns that the frames are over; it is done after a failed
    // write as well.
    child.close_stdin();
    // Makes further sends fail, which encoder_send_frame takes as the sign that the writer can be
    // joined.
    frames.close_receiver();
    return outcome;
}

void EncoderProc::abandon() noexcept {
    if (queue) queue->close_sender();
    // The kill must come before the join: write_all keeps retrying while the process lives, so a
    // stuck encoder would hold the join for ever.
    if (child && !child->try_wait()) (void)child->kill();
    // A moved-from handle can still hold an empty std::thread, hence the joinable test.
    if (writer && writer->joinable()) writer->join();
    writer.reset();
}

EncoderProc& EncoderProc::operator=(EncoderProc&& other) noexcept {
    if (this != &other) {
        // Our own writer must be joined first, since assigning over a joinable std::thread
        // terminates the program.
        abandon();
        child = std::move(other.child);
        queue = std::move(other.queue);
        writer = std::move(other.writer);
        other.writer.reset();
        writer_outcome = std::move(other.writer_outcome);
        log = std::move(other.log);
        end_limit = other.end_limit;
    }
    return *this;
}

EncoderProc::~EncoderProc() { abandon(); }

base::Result<EncoderProc> start_encoder(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                        std::stop_token cancel, base::Priority priority) {
    EncoderProc proc;
    proc.log = std::make_shared<EncoderLog>();
    base::ProcessSpec spec;
    spec.program = ffmpeg.string();
    spec.args = args;
    spec.stdin_mode = base::StdinMode::pipe;
    spec.out = base::OutputMode::discard();
    spec.err = encoder_log_collector(proc.log);
    spec.priority = priority;
    auto child = base::Child::spawn(spec, std::move(cancel));
    if (!child) return base::fail("кодер: " + child.error().message);
    proc.child = std::make_shared<base::Child>(std::move(*child));
    proc.queue = std::make_shared<FrameChannel>(encoder_queue_frames);
    proc.writer_outcome = std::make_shared<WriterOutcome>();
    try {
        // The thread holds the shared objects, not the handle, because proc itself is moved to the
        // caller on return.
        proc.writer.emplace([queue = proc.queue, child = proc.child, outcome = proc.writer_outcome] {
            base::file_io::set_thread_name("qn-gx-enc");
            *outcome = encoder_writer_thread(*queue, *child);
        });
    } catch (const std::system_error& error) {
        // Leaving here destroys proc, and its destructor kills the process that has already
        // started.
        return base::fail(base::os_error(error.code().value()).message);
    }
    return proc;
}

base::Result<void> encoder_send_frame(EncoderProc& encoder, FrameBuffer buffer) {
    if (!encoder.queue) return base::fail("кодер закрыт");
    if (encoder.queue->send(std::move(buffer))) return {};
    std::string text = "кодер не принял кадр";
    if (encoder.writer) {
        // The outcome may be read only after this join. A later call finds no writer and gives the
        // general text.
        encoder.writer->join();
        encoder.writer.reset();
        if (*encoder.writer_outcome) text = **encoder.writer_outcome;
    }
    return base::fail("write: " + text);
}

std::expected<void, EncoderFailure> encoder_wait(EncoderProc& encoder) {
    if (encoder.queue) {
        // Must precede the join: the writer loops until the channel is closed.
        encoder.queue->close_sender();
        encoder.queue.reset();
    }
    if (encoder.writer) {
        encoder.writer->join();
        encoder.writer.reset();
    }
    const WriterOutcome writer_error = encoder.writer_outcome ? *encoder.writer_outcome : std::nullopt;
    base::Child& child = *encoder.child;
    child.close_stdin();
    auto status = wait_bounded(child, encoder.end_limit);
    // Remembered apart from status, because the wait after the kill may fill status in and the run
    // must still count as overrun.
    const bool overran = !status;
    if (overran) {
        (void)child.kill();
        status = child.wait_for(kill_bound);
    }
    (void)child.finish_output(log_grace);
    // Taken after finish_output, so that the encoder's last lines are included. The checks below
    // go by precedence: cancel, overrun, exit status, then the writer's error.
    std::vector<std::string> lines = encoder.log->take();
    if (child.cancelled()) return std::unexpected(EncoderFailure{{}, true});
    if (overran || !status) {
        lines.push_back("ffmpeg не завершился за 10 минут после последнего кадра");
        return std::unexpected(EncoderFailure{std::move(lines), false});
    }
    if (!status->success()) {
        if (lines.empty()) lines.push_back(std::string(media::render_failed_plain));
        return std::unexpected(EncoderFailure{std::move(lines), false});
    }
    // Comes last because a dying encoder breaks the pipe too, and its own lines explain more. What
    // reaches this is an encoder that exited with success without taking every frame.
    if (writer_error) return std::unexpected(EncoderFailure{{*writer_error}, false});
    return {};
}

std::string write_render_error_log(const media::MediaEnv& env, std::span<const std::string> args,
                                   std::span<const std::string> lines) {
    return media::render_failure_text(env, args, lines, media::render_failed_plain);
}

}  // namespace qn::gpuexport
