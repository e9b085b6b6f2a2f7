// The probe description of files made here with the real ffmpeg and read
// by the real ffprobe. Only what does not change between ffprobe versions
// is checked.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/process.h"
#include "media/records/probe_info.h"

namespace qn::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RealProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // ctest runs each test in its own process, several at once: the
        // folder must be unique to this process.
        std::string pattern = (fs::temp_directory_path() / "qn-probe-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static fs::path make(const std::string& name, std::vector<std::string> args) {
        const fs::path out = dir_ / name;
        base::ProcessSpec spec;
        spec.program = "ffmpeg";
        spec.args = {"-v", "error", "-y"};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
        spec.args.push_back(out.string());
        auto run = base::run(spec, 60s);
        EXPECT_TRUE(run && run->status.success()) << name << ": " << (run ? run->err : run.error().message);
        return out;
    }

    static ProbeInfo probe(const fs::path& file) {
        base::ProcessSpec spec;
        spec.program = "ffprobe";
        spec.args = {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", file.string()};
        auto run = base::run(spec, 60s);
        EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().message);
        if (!run) return {};
        auto report = base::json::parse(run->out);
        EXPECT_TRUE(report) << (report ? "" : report.error().message);
        return report ? parse_probe_json(*report) : ProbeInfo{};
    }

    static inline fs::path dir_;
};

TEST_F(RealProbe, NtscTestPattern) {
    auto info = probe(make("ntsc.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001", "-t", "1",
                                        "-c:v", "libx264", "-pix_fmt", "yuv420p"}));
    EXPECT_TRUE(info.has_video);
    EXPECT_FALSE(info.has_audio);
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.height, 240u);
    EXPECT_EQ(info.fps, 30000.0 / 1001.0);
    EXPECT_FALSE(info.vfr);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.pix_fmt, "yuv420p");
    EXPECT_TRUE(info.untagged);
    EXPECT_FALSE(info.alpha);
    EXPECT_EQ(info.rotation, 0);
    EXPECT_NEAR(info.duration, 1.0, 0.05);
}

TEST_F(RealProbe, TransparentPictures) {
    // ffprobe's VP9 decoder names the base format; the alpha plane rides
    // beside it, told only by the stream's alpha_mode tag, which the probe reads.
    auto vp9 = probe(make("alpha.webm", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25,format=yuva420p", "-t",
                                         "1", "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"}));
    EXPECT_TRUE(vp9.has_video);
    EXPECT_EQ(vp9.codec, "vp9");
    EXPECT_EQ(vp9.width, 160u);
    EXPECT_EQ(vp9.fps, 25.0);
    EXPECT_TRUE(vp9.alpha) << vp9.pix_fmt;
    EXPECT_NEAR(vp9.duration, 1.0, 0.05);

    auto png = probe(make("rgba.mov", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25,format=rgba", "-t", "0.2",
                                       "-c:v", "png"}));
    EXPECT_EQ(png.pix_fmt, "rgba");
    EXPECT_TRUE(png.alpha);
    EXPECT_FALSE(png.untagged);
}

TEST_F(RealProbe, CoverPictureIsNoVideo) {
    auto info = probe(make("cover.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-f", "lavfi", "-i",
                                         "color=c=red:s=64x64:d=1", "-frames:v", "1", "-map", "0:a", "-map", "1:v",
                                         "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v:0", "attached_pic",
                                         "-id3v2_version", "3"}));
    EXPECT_FALSE(info.has_video);
    EXPECT_EQ(info.width, 0u);
    EXPECT_EQ(info.fps, 0.0);
    EXPECT_TRUE(info.has_audio);
    EXPECT_EQ(info.audio_codec, "mp3");
    EXPECT_NEAR(info.duration, 1.0, 0.1);
}

TEST_F(RealProbe, RotationMetadata) {
    const auto plain = make("plain.mp4", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-t", "0.4", "-c:v",
                                          "libx264", "-pix_fmt", "yuv420p"});
    auto info = probe(make("turned.mp4", {"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"}));
    // The sign follows the display matrix convention of the ffprobe at hand.
    EXPECT_EQ(std::abs(info.rotation), 90);
    EXPECT_EQ(info.width, 96u);  // as stored, not turned
    EXPECT_EQ(info.height, 64u);
}

}  // namespace
}  // namespace qn::media
