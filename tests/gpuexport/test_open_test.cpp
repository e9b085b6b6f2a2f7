// The encoder test-open with Debian's ffmpeg and with stand-ins.
#include "gpuexport/test_open.h"

#include <gtest/gtest.h>

#include <chrono>

#include "media/media_fixture.h"

namespace qn::gpuexport {
namespace {

using media::testing::stand_in;
using media::testing::read_text;
namespace fs = std::filesystem;

TEST(TestOpenEncoder, WithDebiansFfmpeg) {
    media::testing::TempDir dir;
    const fs::path before = fs::current_path();
    // Working inside the empty folder makes a file written under a relative name show up in the
    // check below. The old folder is restored before TempDir removes this one.
    fs::current_path(dir.path());
    EXPECT_TRUE(test_open_encoder("ffmpeg", "libx264", 64, 36));
    EXPECT_TRUE(fs::is_empty(dir.path()));  // the null muxer writes nothing
    fs::current_path(before);

    // The build lists h264_nvenc, and the machine has no device for it.
    auto nvenc = test_open_encoder("ffmpeg", "h264_nvenc", 64, 36);
    ASSERT_FALSE(nvenc);
    EXPECT_TRUE(nvenc.error().message.starts_with("h264_nvenc: ")) << nvenc.error().message;
    // Something has to follow the prefix, and the next check keeps it to one line.
    EXPECT_GT(nvenc.error().message.size(), std::string("h264_nvenc: ").size());
    EXPECT_EQ(nvenc.error().message.find('\n'), std::string::npos);

    auto unknown = test_open_encoder("ffmpeg", "no_such_encoder", 64, 36);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message.starts_with("no_such_encoder: ")) << unknown.error().message;
    EXPECT_NE(unknown.error().message.find("Unknown encoder"), std::string::npos) << unknown.error().message;
}

TEST(TestOpenEncoder, StandInsFailingInEveryWay) {
    media::testing::TempDir dir;
    // stderr holds nothing but white space, so there is no line to quote and the fixed text is
    // used.
    const fs::path blank = stand_in(dir / "blank", "printf '\\n  \\n\\t\\n' >&2\nexit 1");
    EXPECT_EQ(test_open_encoder(blank, "h264_qsv", 16, 16).error().message, "h264_qsv: кодер не открылся");

    // The first line that is not blank is quoted, without its indent and carriage return; "next"
    // is left out.
    const fs::path crlf = stand_in(dir / "crlf", "printf '\\r\\n  Device creation failed: -12.\\r\\nnext\\r\\n' >&2\nexit 3");
    EXPECT_EQ(test_open_encoder(crlf, "h264_amf", 16, 16).error().message, "h264_amf: Device creation failed: -12.");

    // The arguments the stand-in was given, one a line.
    const fs::path echo = stand_in(dir / "echo", "for a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\nexit 0");
    ASSERT_TRUE(test_open_encoder(echo, "hevc_videotoolbox", 16384, 16384));
    EXPECT_EQ(read_text(dir / "echo.args"),
              "-hide_banner\n-nostdin\n-loglevel\nerror\n-f\nlavfi\n-i\ncolor=c=black:s=16384x16384:r=25:d=0.2\n"
              "-frames:v\n1\n-c:v\nhevc_videotoolbox\n-pix_fmt\nnv12\n-f\nnull\n-\n");
    // The capital letters alone change the pixel format from nv12 to yuv420p: the name is matched
    // by letter case.
    ASSERT_TRUE(test_open_encoder(echo, "HEVC_videotoolbox", 16, 16));
    EXPECT_NE(read_text(dir / "echo.args").find("-pix_fmt\nyuv420p\n"), std::string::npos);

    // A program that cannot be started gives the system's message without the encoder prefix.
    EXPECT_EQ(test_open_encoder(dir / "missing", "h264_nvenc", 16, 16).error().message,
              "No such file or directory (os error 2)");
}

TEST(TestOpenEncoder, AHangingEncoderIsKilledAfterTheBound) {
    media::testing::TempDir dir;
    // exec replaces the shell with sleep, so killing the process leaves no child behind it.
    const fs::path hang = stand_in(dir / "hang", "exec sleep 60");
    const auto start = std::chrono::steady_clock::now();
    auto hung = test_open_encoder(hang, "h264_nvenc", 16, 16, std::chrono::seconds(1));
    EXPECT_EQ(hung.error().message, "h264_nvenc: кодер не ответил за 1 с");
    // 20 s leaves room for a slow machine yet is far below the 60 s sleep, so passing means the
    // process did not run to its own end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace qn::gpuexport
