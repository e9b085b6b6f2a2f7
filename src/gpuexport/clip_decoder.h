#pragma once
// Native clip decoders: one ffmpeg child per clip that cuts the source to
// the clip's span, retimes it to the export's frame rate and writes raw
// frames (RGBA, or "yuv420p" for the GPU's converter) to a pipe; the reader
// thread "qn-gx-dec" cuts the pipe into whole frames and hands them over a
// channel of 4, whose full queue stops ffmpeg writing. Decoding only reads
// forward: an earlier frame restarts the child. The export thread alone
// owns and calls a decoder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "gpuexport/decode_mode.h"
#include "gpuexport/frame_channel.h"
#include "media/records/export_clip.h"

namespace qn::gpuexport {

inline constexpr std::size_t decoder_queue_frames = 4;
// A running decoder that delivers no frame for this long counts as ended.
inline constexpr std::chrono::seconds decoder_frame_bound{60};
inline constexpr std::chrono::seconds decoder_kill_bound{10};

// w · h · 4, or w · h + 2 · ⌈w/2⌉ · ⌈h/2⌉ for planar frames.
std::uint64_t decoder_frame_size(std::uint32_t w, std::uint32_t h, bool yuv);

// The running child, taken out by the stop.
struct DecoderProcess {
    std::mutex lock;
    std::optional<base::Child> child;
};

struct ClipDecoder {
    media::ExportClip clip;
    std::shared_ptr<FrameChannel> frames;  // none once stopped
    std::optional<FrameBuffer> current;
    DecodeMode mode;
    std::shared_ptr<DecoderProcess> process;
    std::optional<std::thread> reader;
    std::int64_t count = 0;  // frames received from the running child
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool ended = false;
    std::uint64_t frame_size = 0;
    // The user's own export decodes at normal priority, a background one behind.
    base::Priority priority = base::Priority::below_normal;

    ClipDecoder() = default;
    ClipDecoder(ClipDecoder&&) noexcept = default;
    ClipDecoder& operator=(ClipDecoder&&) = delete;
    // Stops the child and joins the reader.
    ~ClipDecoder();
};

struct DecoderSpawn {
    std::shared_ptr<FrameChannel> frames;
    std::shared_ptr<DecoderProcess> process;
    std::thread reader;
};

// The ffmpeg arguments of the clip, program name excluded, with RGBA output.
std::vector<std::string> decoder_filter_graph(const media::ExportClip& clip, double fps);
// The planar form: no colour conversion of an untagged clip, no trailing
// ",format=rgba" in the "-vf" graph, "yuv420p" after "-pix_fmt".
std::vector<std::string> decoder_yuv_args(const media::ExportClip& clip, double fps);

base::Result<DecoderSpawn> decoder_spawn(const std::filesystem::path& ffmpeg, const media::ExportClip& clip, double fps,
                                         const DecodeMode& mode, std::uint64_t frame_size,
                                         base::Priority priority);

void decoder_reader_thread(FrameChannel& frames, std::uint64_t frame_size, base::OutputPipe pipe);

// "декодер: нет размера кадра {path}" for a width or height of 0; the
// child's start failure as "декодер: {err}".
base::Result<ClipDecoder> decoder_open(const std::filesystem::path& ffmpeg, const media::ExportClip& clip,
                                       std::uint32_t w, std::uint32_t h, double fps, const DecodeMode& mode,
                                       base::Priority priority = base::Priority::below_normal);

// Frame n of the clip (n below 0 as 0; past the end the last frame), valid
// until the next call: "декодер: ни одного кадра из {path}" when the child
// delivered none, "декодер: нет кадра {n} из {path}" otherwise.
base::Result<std::span<const std::uint8_t>> decoder_next(ClipDecoder& decoder, const std::filesystem::path& ffmpeg,
                                                         std::int64_t n, double fps);

// Ends the channel, kills the child's group and waits for it within the
// runner's bound, joins the reader.
void decoder_wait(ClipDecoder& decoder);

}  // namespace qn::gpuexport
