// The encoder test with Debian's ffmpeg (whose hardware encoders are listed
// but cannot open here) and with stand-ins that hang or lie.
#include <gtest/gtest.h>

#include <chrono>

#include "media/encoder/encoder_test.h"
#include "media/encoder/resolution.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// Gives each test its own folders, environment and ffmpeg state. GoogleTest builds a new fixture
// object for every test, so a tool path or a time limit set in one test does not reach the next.
class EncoderTest : public ::testing::Test {
protected:
    // A tool in its own folder: ffmpeg runs `body` for everything but its
    // version, ffprobe answers its version.
    void use_stand_in(const std::string& body) {
        const fs::path tools = f.dir / "tools";
        // The script answers in two steps before the body is reached. A first argument of -version
        // prints a version and ends, and a call whose arguments lack testsrc2 ends with 0, so the
        // body runs only for the generated picture that encoder_test_args asks for.
        stand_in(tools / "ffmpeg", "case \"$1\" in -version) echo 'ffmpeg version 9'; exit 0 ;; esac\n"
                                   "case \"$*\" in *testsrc2*) ;; *) exit 0 ;; esac\n" + body);
        stand_in(tools / "ffprobe", version_body("ffprobe version 9"));
        state.set_user_path((tools / "ffmpeg").string());
    }
    // Has to spell the same file name as the tested code. With another name, the check that no
    // output is left would pass for cases without a stale file while looking at a path nobody
    // writes.
    fs::path output_of(const std::string& encoder) const { return f.temp / ("qn-enc-test-" + encoder + ".mp4"); }

    // Members are initialised in the order they are declared, and env is built from f, so f has to
    // stay above it.
    MediaFolders f;
    MediaEnv env = f.env();
    FfmpegState state;
};

TEST_F(EncoderTest, NamesAndArguments) {
    for (std::string_view name : {"libx264", "h264_nvenc", "libsvtav1", "libaom-av1", "A-Z_09"}) {
        EXPECT_TRUE(valid_encoder_name(name)) << name;
    }
    // A lone hyphen is the one valid name in this list, hence the comparison with "-" instead of a
    // plain false. The Cyrillic name shows that letters outside ASCII are refused.
    for (std::string_view name : {"", "a b", "x:y", "lib.x264", "кодер", "h264\tnvenc", "a/b", "-"}) {
        EXPECT_EQ(valid_encoder_name(name), name == "-") << name;
    }
    const Texts head = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=640x360:rate=30:duration=1", "-c:v"};
    // Appends the encoder and what follows it to the shared front, so each expectation below
    // spells out only the part that depends on the encoder. The two VideoToolbox encoders get a
    // pixel format of their own, and h264_nvenc gets none.
    const auto with = [&](Texts tail) {
        Texts all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    EXPECT_EQ(encoder_test_args("h264_nvenc", "/t/o.mp4"), with({"h264_nvenc", "-t", "1", "-y", "/t/o.mp4"}));
    EXPECT_EQ(encoder_test_args("hevc_videotoolbox", "/o"),
              with({"hevc_videotoolbox", "-t", "1", "-pix_fmt", "nv12", "-y", "/o"}));
    EXPECT_EQ(encoder_test_args("h264_videotoolbox", "/o"),
              with({"h264_videotoolbox", "-t", "1", "-pix_fmt", "yuv420p", "-y", "/o"}));
}

TEST_F(EncoderTest, DebianEncodersThatWorkAndThatCannotOpen) {
    // The second name has blanks around it and still works, so the name is trimmed before it is
    // checked. An encoder that cannot open or does not exist is an answer of false, not an error.
    const std::pair<std::string, bool> cases[] = {
        {"libx264", true}, {" libx264\t", true}, {"h264_nvenc", false}, {"h264_qsv", false}, {"no_such_encoder", false},
    };
    for (const auto& [name, works] : cases) {
        auto answer = ffmpeg_test_encoder(env, state, {name});
        ASSERT_TRUE(answer) << name << ": " << answer.error().message;
        EXPECT_EQ(*answer, works) << name;
    }
    // These are errors instead of false. Three blanks end up like the empty name after trimming,
    // while the blank inside "a b" stays and is refused.
    for (const std::string name : {"a b", "x:y", "кодер", "", "   ", "lib.x264"}) {
        auto refused = ffmpeg_test_encoder(env, state, {name});
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message, "недопустимое имя кодера") << name;
    }
    EXPECT_TRUE(fs::is_empty(f.temp)) << "every output removed";
}

// The stand-in sleeps for ten minutes: an answer at all is the deadline's.
TEST_F(EncoderTest, AHangingEncoderIsKilledAtTheDeadline) {
    // exec puts sleep in the place of the shell, so the process started as ffmpeg is itself the
    // one that hangs, and killing it leaves no sleeping child.
    use_stand_in("exec sleep 600");
    env.encoder_test_limit = 300ms;
    auto answer = ffmpeg_test_encoder(env, state, {"h264_nvenc"});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_FALSE(*answer);
}

TEST_F(EncoderTest, OnlyAFreshFileOfACleanRunCounts) {
    // The last argument is the output; each stand-in says how it ends.
    const std::string write_output = "for last; do :; done\necho encoded > \"$last\"\n";
    struct Case {
        std::string body;
        bool stale;
        bool works;
    };
    const Case cases[] = {
        {"exit 0", true, false},                 // a stale file from an earlier test
        {write_output + "exit 0", false, true},
        {write_output + "exit 1", false, false},  // the file does not count after a failure
        {"for last; do :; done\n: > \"$last\"\nexit 0", false, false},  // empty
    };
    for (const auto& c : cases) {
        use_stand_in(c.body);
        // Planted before the run, so a script that exits with 0 and writes nothing would seem to
        // work if the old file were counted.
        if (c.stale) write_text(output_of("h264_qsv"), "stale");
        auto answer = ffmpeg_test_encoder(env, state, {"h264_qsv"});
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(*answer, c.works) << c.body;
        EXPECT_FALSE(fs::exists(output_of("h264_qsv"))) << c.body;
    }
}

TEST_F(EncoderTest, ToolAndTemporaryFolderErrors) {
    state.set_user_path((f.dir / "missing/ffmpeg").string());
    {
        fs::create_directories(f.dir / "empty");
        // The configured path does not exist and the search path leads to an empty folder, so
        // neither way can find a tool. The braces end this object's life before the second half,
        // where the temporary folder should be the only thing that fails.
        SearchPath nowhere((f.dir / "empty").string());
        auto missing = ffmpeg_test_encoder(env, state, {"libx264"});
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message, ffmpeg_not_found);
    }
    state.set_user_path(std::nullopt);
    env.temp_dir = [] { return base::Result<fs::path>(base::fail("no temporary folder")); };
    auto no_temp = ffmpeg_test_encoder(env, state, {"libx264"});
    ASSERT_FALSE(no_temp);
    EXPECT_EQ(no_temp.error().message, "no temporary folder");
}

}  // namespace
}  // namespace qn::media
