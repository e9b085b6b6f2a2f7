// The encoder process with Debian's ffmpeg and with stand-ins: frames
// through the writer, encoders that die, chatter or hang, and the log.
#include "gpuexport/encoder_proc.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/process.h"
#include "gpuexport/encoder_input.h"
#include "media/media_fixture.h"

namespace qn::gpuexport::encoder_proc_test {
namespace {

using namespace std::chrono_literals;
using media::testing::stand_in;
namespace fs = std::filesystem;

// Runs real child processes behind the encoder's pipe: ffmpeg for a true file, and small shell
// scripts that fail, flood their error output or hang on purpose. The path is start_encoder, then
// encoder_send_frame for raw RGBA frames, then encoder_wait, which closes the encoder and gives
// success or the lines it wrote. Those lines then go to write_render_error_log. Frames are tiny,
// so pipe sizes and byte counts can be worked out by hand.
constexpr std::uint32_t W = 64;
constexpr std::uint32_t H = 36;

// One frame is 64 × 36 × 4 = 9216 bytes; the byte counts in the scripts rest on this.
FrameBuffer frame_of(std::uint8_t value) { return FrameBuffer(std::size_t{W} * H * 4, value); }

std::string probe(const fs::path& file, const std::string& entries) {
    base::ProcessSpec spec;
    spec.program = "ffprobe";
    // -count_frames makes ffprobe decode the stream and count what comes out, and csv=p=0 leaves
    // the bare value and a line end. A failed run returns its message, which then shows up in the
    // comparison.
    spec.args = {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", entries, "-of", "csv=p=0",
                 file.string()};
    auto out = base::run(spec, 60s);
    return out ? out->out : out.error().message;
}

TEST(EncoderProc, SixtyRawFramesBecomeAnMp4) {
    media::testing::TempDir dir;
    media::ExportSpec spec;
    spec.w = W;
    spec.h = H;
    spec.fps = 30;
    spec.total = 2;
    spec.codec = "h264";
    spec.quality = 23;
    const fs::path out = dir / "sixty.mp4";
    const auto args = encoder_command_line(spec, "libx264", "rgba", std::nullopt, 8, out.string(), 2);
    auto encoder = start_encoder("ffmpeg", args);
    ASSERT_TRUE(encoder) << encoder.error().message;
    // Sixty frames are the two seconds of the spec at 30 a second. The shade runs from 0 to 236,
    // so it does not wrap.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(encoder_send_frame(*encoder, frame_of(std::uint8_t(i * 4))));
    auto waited = encoder_wait(*encoder);
    ASSERT_TRUE(waited) << (waited.error().lines.empty() ? "" : waited.error().lines.front());
    EXPECT_EQ(probe(out, "stream=nb_read_frames"), "60\n");
    // Waiting closes the encoder for good: a late frame gets an error and no write to a dead pipe.
    EXPECT_EQ(encoder_send_frame(*encoder, frame_of(0)).error().message, "кодер закрыт");
}

TEST(EncoderProc, AnEncoderThatDiesFailsTheNextFrameAndItsWait) {
    media::testing::TempDir dir;
    // 27648 bytes are three frames; after them the script stops reading and exits.
    const fs::path dies = stand_in(dir / "dies", "head -c 27648 >/dev/null\necho 'Error: disk is on fire' >&2\nexit 1");
    const std::vector<std::string> args = {"-f", "rawvideo", "-i", "pipe:0"};
    auto encoder = start_encoder(dies, args);
    ASSERT_TRUE(encoder) << encoder.error().message;
    base::Result<void> sent;
    // The writes do not fail at once, as the pipe can still take data while the script is ending.
    // The loop goes on until the break is seen, with 200 frames as its bound.
    for (int i = 0; i < 200 && sent; ++i) sent = encoder_send_frame(*encoder, frame_of(1));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "write: кодер не принял кадр: Broken pipe (os error 32)");
    auto waited = encoder_wait(*encoder);
    ASSERT_FALSE(waited);
    EXPECT_FALSE(waited.error().cancelled);
    EXPECT_EQ(waited.error().lines, (std::vector<std::string>{"Error: disk is on fire"}));

    media::testing::MediaFolders folders;
    const std::string text = write_render_error_log(folders.env(), args, waited.error().lines);
    const fs::path log = folders.root / "files/_export/last-render-error.log";
    EXPECT_EQ(text,
              "Рендер не удался — ffmpeg отказал на одном из шагов. Попробуйте другой кодек или отключите аппаратное "
              "кодирование.\n\nТехнические строки:\nError: disk is on fire\n\nПолный протокол: " + log.string());
    // The log's first line is built from the arguments and the word ffmpeg, although the program
    // run here was the script.
    EXPECT_EQ(media::testing::read_text(log), "ffmpeg -f rawvideo -i pipe:0\n\nError: disk is on fire\n");

    media::MediaEnv rootless = folders.env();
    // Without a storage root there is no place for a log, so the text for the user must not
    // mention one.
    rootless.storage_root = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(write_render_error_log(rootless, args, waited.error().lines).find("Полный протокол"), std::string::npos);
}

TEST(EncoderProc, ASilentFailureAndAChattyOne) {
    media::testing::TempDir dir;
    const fs::path silent = stand_in(dir / "silent", "cat >/dev/null\nexit 1");
    auto encoder = start_encoder(silent, {});
    ASSERT_TRUE(encoder);
    // The script reads until the input ends, so the frame is accepted and the failure comes out in
    // the wait. With no error lines to show, a stock line takes their place.
    ASSERT_TRUE(encoder_send_frame(*encoder, frame_of(2)));
    auto waited = encoder_wait(*encoder);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().lines, (std::vector<std::string>{"ffmpeg завершился с ошибкой"}));
    media::testing::MediaFolders folders;
    EXPECT_TRUE(write_render_error_log(folders.env(), {}, waited.error().lines)
                    .find("Технические строки:\nffmpeg завершился с ошибкой\n\n") != std::string::npos);

    // 10000 lines before it reads anything: the log keeps 4000 and the encoder never stalls.
    const fs::path chatty = stand_in(dir / "chatty", "seq 1 10000 | sed 's/^/line /' >&2\ncat >/dev/null\nexit 1");
    encoder = start_encoder(chatty, {});
    ASSERT_TRUE(encoder);
    // Both directions exceed a usual 64 KiB Linux pipe: the script writes 98894 bytes before
    // reading, and ten frames are 92160 bytes. Unless the error output is drained while frames are
    // sent, the two sides would wait on each other.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(encoder_send_frame(*encoder, frame_of(3)));
    waited = encoder_wait(*encoder);
    ASSERT_FALSE(waited);
    ASSERT_EQ(waited.error().lines.size(), 4000u);
    EXPECT_EQ(waited.error().lines.front(), "line 1");
    EXPECT_EQ(waited.error().lines.back(), "line 4000");

    // A tag in a legacy encoding does not end the log.
    const fs::path legacy = stand_in(dir / "legacy", "printf 'title: caf\\351\\nreal error\\r\\n' >&2\ncat >/dev/null\nexit 1");
    encoder = start_encoder(legacy, {});
    ASSERT_TRUE(encoder);
    waited = encoder_wait(*encoder);
    ASSERT_FALSE(waited);
    // Octal 351 is é in Latin-1 and not valid UTF-8, so it turns into the replacement character EF
    // BF BD. The carriage return before the line end is dropped.
    EXPECT_EQ(waited.error().lines, (std::vector<std::string>{"title: caf\xEF\xBF\xBD", "real error"}));
}

// The stand-in sleeps for ten minutes: a tenth of that only a wait for its end would pass.
TEST(EncoderProc, CancelAndTheEndBoundKillTheEncoder) {
    media::testing::TempDir dir;
    // exec puts sleep in the shell's place, so killing the child ends the sleep itself and leaves
    // no grandchild.
    const fs::path hang = stand_in(dir / "hang", "exec sleep 600");
    std::stop_source cancel;
    auto encoder = start_encoder(hang, {}, cancel.get_token());
    ASSERT_TRUE(encoder);
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    auto waited = encoder_wait(*encoder);
    // Joined before the first assertion that can return: destroying a thread still joinable would
    // terminate the program.
    canceller.join();
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);

    encoder = start_encoder(hang, {});
    ASSERT_TRUE(encoder);
    // The one-second limit replaces the usual wait; the message is a set text and still speaks of
    // ten minutes.
    encoder->end_limit = 1s;
    waited = encoder_wait(*encoder);
    ASSERT_FALSE(waited);
    EXPECT_FALSE(waited.error().cancelled);
    EXPECT_EQ(waited.error().lines.back(), "ffmpeg не завершился за 10 минут после последнего кадра");

    // A live encoder replaced or dropped without a wait is killed, never left behind.
    const auto before_drop = std::chrono::steady_clock::now();
    encoder = start_encoder(hang, {});
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder_send_frame(*encoder, frame_of(4)));
    encoder = start_encoder(hang, {});
    ASSERT_TRUE(encoder);
    // Assigning the error destroys the encoder held until now, which has to kill its child.
    encoder = std::unexpected(base::Error("dropped"));
    EXPECT_LT(std::chrono::steady_clock::now() - before_drop, 60s);

    EXPECT_EQ(start_encoder(dir / "missing", {}).error().message, "кодер: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qn::gpuexport::encoder_proc_test
