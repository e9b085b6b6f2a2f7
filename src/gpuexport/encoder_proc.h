#pragma once
// The GPU export's encoder: one ffmpeg process reading raw frames on its
// standard input. A writer thread "qn-gx-enc" alone writes that input from
// a channel of at most 3 frames; the runner's line reader alone reads its
// standard error into the log. The export thread owns the handle and is
// the only caller of encoder_send_frame and encoder_wait.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "gpuexport/frame_channel.h"
#include "media/encoder/media_env.h"

namespace qn::gpuexport {

inline constexpr std::size_t encoder_queue_frames = 3;
inline constexpr std::size_t encoder_log_lines = 4000;
inline constexpr std::chrono::minutes encoder_end_limit{10};

// The first 4000 lines of the encoder's standard error, decoded as UTF-8
// with U+FFFD for bad bytes; later lines are read and dropped.
class EncoderLog {
public:
    void add(std::string_view line);
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The runner's line mode feeding `log`.
base::OutputMode encoder_log_collector(std::shared_ptr<EncoderLog> log);

// The writer's end: nothing, or "кодер не принял кадр: {e}".
using WriterOutcome = std::optional<std::string>;

// Writes every buffer of the channel completely, in slices, until the
// channel closes or a write fails; then closes the pipe and the channel.
WriterOutcome encoder_writer_thread(FrameChannel& frames, base::Child& child);

struct EncoderProc {
    std::shared_ptr<base::Child> child;
    std::shared_ptr<FrameChannel> queue;  // none once closed
    std::optional<std::thread> writer;    // none once joined
    std::shared_ptr<WriterOutcome> writer_outcome;
    std::shared_ptr<EncoderLog> log;
    std::chrono::milliseconds end_limit = encoder_end_limit;

    EncoderProc() = default;
    EncoderProc(EncoderProc&&) noexcept = default;
    EncoderProc& operator=(EncoderProc&& other) noexcept;
    // A handle dropped (or replaced) without encoder_wait kills the encoder
    // and joins the writer.
    ~EncoderProc();

private:
    void abandon() noexcept;
};

// Starts ffmpeg at `priority`, tied to the program, its output to the null
// device; a stop on `cancel` kills it with its group.
// "кодер: {e}" when it cannot start.
base::Result<EncoderProc> start_encoder(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                        std::stop_token cancel = {},
                                        base::Priority priority = base::Priority::below_normal);

// Blocks while 3 frames wait. "кодер закрыт" after encoder_wait; "write: "
// and the writer's text once the encoder stopped taking frames.
base::Result<void> encoder_send_frame(EncoderProc& encoder, FrameBuffer buffer);

struct EncoderFailure {
    std::vector<std::string> lines;
    bool cancelled = false;
};

// Ends the input and waits for the encoder, at most end_limit: success, or
// the lines that explain the failure ("ffmpeg завершился с ошибкой" when it
// wrote none), or cancelled when the job's cancel killed it.
std::expected<void, EncoderFailure> encoder_wait(EncoderProc& encoder);

// The user's message for a failed encoder, with the path of the full log
// (files/_export/last-render-error.log) when the storage root is set.
std::string write_render_error_log(const media::MediaEnv& env, std::span<const std::string> args,
                                   std::span<const std::string> lines);

}  // namespace qn::gpuexport
