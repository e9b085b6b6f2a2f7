/*
 * Checks how encoder names are read from an ffmpeg listing, how the listing and the trial encodes
 * are cached, and what the status reports from them. Shell scripts made with stand_in play ffmpeg
 * in several cases; they append a line to a file per run, so counting newlines shows whether a
 * cache answered. The data goes from listing to names present, then through trial encodes to names
 * that work, which are the ones the status offers. FfmpegState carries what is known between
 * calls. One case runs the ffmpeg on the machine's search path and depends on its version.
 */
#include "media/encoder/tool_status.h"

#include <gtest/gtest.h>

#include "app/dispatch/reply.h"
#include "media/encoder/encoder_listing.h"
#include "media/encoder/encoder_probe.h"
#include "media/encoder/encoder_test.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;

TEST(EncoderListing, NamesCountOnlyAsWholeWords) {
    const std::string listing =
        " V....D libwebp_anim  libwebp WebP image\n A....D flac\u00a0gif\u3000ffv1\tpcm_s24le_planar\n"
        "note: h264_nvenc is listed here too; HEVC_NVENC is not\n";
    // The result is not in the listing's order: libwebp_anim is listed first, yet gif leads here.
    EXPECT_EQ(encoders_in_listing(SW_ENCODERS, listing),
              (std::vector<std::string>{"gif", "libwebp_anim", "libwebp", "ffv1", "flac"}));
    // A plain substring search would also find libwebp inside libwebp_anim.
    EXPECT_EQ(encoders_in_listing(SW_ENCODERS, " V....D libwebp_anim  the anim one\n"),
              (std::vector<std::string>{"libwebp_anim"}));
    // A name counts wherever it stands as a word, even in the note line, but the match is
    // case-sensitive, so HEVC_NVENC gives nothing.
    EXPECT_EQ(encoders_in_listing(HW_ENCODERS, listing), (std::vector<std::string>{"h264_nvenc"}));
    EXPECT_TRUE(encoders_in_listing(HW_ENCODERS, "").empty());
}

TEST(EncoderListing, ListsOncePerExecutableFile) {
    MediaFolders f;
    const fs::path count = f.dir / "runs";
    // The script adds one line to the count file before it prints, so the number of newlines is
    // the number of times the program ran.
    const fs::path ffmpeg = stand_in(f.bin / "ffmpeg", "echo run >> '" + count.string() + "'\necho ' V..... h264_nvenc x'");
    const MediaEnv env = f.env();
    const auto runs = [&] {
        const std::string text = read_text(count);
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(list_ffmpeg_encoders(env, ffmpeg), " V..... h264_nvenc x\n");
    // The second question is answered from the listing kept by the first call, which is why the
    // count stays at 1.
    EXPECT_EQ(hw_encoders_present(env, ffmpeg), (std::vector<std::string>{"h264_nvenc"}));
    EXPECT_EQ(runs(), 1);
    // Replaced in place: a new modification time runs the listing again.
    stand_in(ffmpeg, "echo run >> '" + count.string() + "'\necho ' V..... hevc_qsv x'");
    // A rewrite within the file clock's resolution could leave the old time in place; five seconds
    // ahead makes the change certain.
    fs::last_write_time(ffmpeg, fs::last_write_time(ffmpeg) + std::chrono::seconds(5));
    EXPECT_EQ(hw_encoders_present(env, ffmpeg), (std::vector<std::string>{"hevc_qsv"}));
    EXPECT_EQ(runs(), 2);
    // A program that cannot start gives nothing, every time.
    EXPECT_EQ(list_ffmpeg_encoders(env, f.dir / "missing/ffmpeg"), "");
    EXPECT_EQ(list_ffmpeg_encoders(env, f.dir / "missing/ffmpeg"), "");
    // The failed path must not push out the entry of the working one, so the count stays at 2.
    EXPECT_EQ(hw_encoders_present(env, ffmpeg), (std::vector<std::string>{"hevc_qsv"})) << "the cache kept";
    EXPECT_EQ(runs(), 2);
}

TEST(EncoderStatus, DebiansBuildOffersOnlyTheEncodersThatWorkHere) {
    MediaFolders f;
    FfmpegState state;
    const MediaEnv env = f.env();
    const FfmpegStatus status = ffmpeg_status(env, state);
    ASSERT_TRUE(status.available) << status.error.value_or("");
    EXPECT_EQ(status.ffmpeg, "ffmpeg");
    EXPECT_EQ(status.ffprobe, "ffprobe");
    EXPECT_EQ(status.origin, "path");
    // Ties the case to a machine whose search path holds ffmpeg 5.1.
    EXPECT_TRUE(status.version->starts_with("ffmpeg version 5.1"));
    // The build lists encoders for cards this machine may lack; only those that encode are offered.
    const auto listed = hw_encoders_present(env, "ffmpeg");
    EXPECT_EQ(listed, (std::vector<std::string>{"h264_nvenc", "hevc_nvenc", "h264_qsv", "hevc_qsv"}));
    for (const auto& name : listed) {
        const auto works = ffmpeg_test_encoder(env, state, TestEncoderArgs{name});
        // An error here means the trial gave no verdict at all; a value of false is a verdict,
        // that the encoder does not work.
        ASSERT_TRUE(works) << works.error().message;
        // Compares both ways: a working encoder must be offered exactly once, and one that fails
        // passes with a count of 0, since false equals false.
        EXPECT_EQ(std::ranges::count(status.encoders, name) == 1, *works) << name;
    }
    EXPECT_EQ(status.sw, (std::vector<std::string>(SW_ENCODERS.begin(), SW_ENCODERS.end())));
    EXPECT_EQ(status.error, std::nullopt);
}

TEST(EncoderProbe, TriesEachListedEncoderOnceUntilTheDriversChange) {
    MediaFolders f;
    const fs::path log = f.dir / "trials";
    // Lists two hardware encoders; the NVIDIA one fails as it does without a card.
    const fs::path ffmpeg = stand_in(f.bin / "ffmpeg",
                                     "case \"$2\" in -encoders) echo ' V..... h264_nvenc N'; echo ' V..... h264_qsv Q'; exit 0 ;; esac\n"
                                     "for a; do last=$a; done\n"
                                     "echo \"$*\" >> '" + log.string() + "'\n"
                                     "case \"$*\" in *h264_nvenc*) echo 'Cannot load libcuda.so.1' >&2; exit 1 ;; esac\n"
                                     "printf encoded > \"$last\"");
    std::string drivers = "none";
    MediaEnv env = f.env();
    // The stamp reads the local string by reference, so the test can change the drivers later
    // without building a new environment.
    env.driver_stamp = [&drivers] { return drivers; };
    const auto trials = [&] {
        const std::string text = read_text(log);
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(hw_encoders_working(env, ffmpeg), (std::vector<std::string>{"h264_qsv"}));
    // The script logs before it fails, so the refused h264_nvenc counts as well as the h264_qsv
    // that works.
    EXPECT_EQ(trials(), 2) << "one trial per listed encoder";
    EXPECT_NE(read_text(log).find("-c:v h264_nvenc"), std::string::npos);
    EXPECT_EQ(hw_encoders_working(env, ffmpeg), (std::vector<std::string>{"h264_qsv"}));
    // A failure is remembered like a success; retrying h264_nvenc would make this 3.
    EXPECT_EQ(trials(), 2) << "kept while nothing changed";
    drivers = "nvidia 550";
    EXPECT_EQ(hw_encoders_working(env, ffmpeg), (std::vector<std::string>{"h264_qsv"}));
    // The new stamp discards both verdicts, not just the failed one: 2 earlier trials and 2 new
    // ones.
    EXPECT_EQ(trials(), 4) << "a new driver is tried again";
    EXPECT_TRUE(fs::is_empty(f.temp)) << "no trial output left";
}

TEST(EncoderProbe, DriverStampFollowsTheMachine) {
    // Two reads of an unchanged machine agree, or every status would probe again.
    EXPECT_EQ(system_driver_stamp(), system_driver_stamp());
}

TEST(EncoderStatus, NoToolAndABlockedToolAreTold) {
    MediaFolders f;
    // Keeps an ffmpeg installed on the machine from being found, which would make the status
    // available.
    SearchPath path((f.dir / "nothing").string());
    FfmpegState state;
    // Having no tool is a plain state and no error: the error stays null, and the software list is
    // empty too.
    EXPECT_EQ(app::to_json_text(ffmpeg_status(f.env(), state)),
              R"({"available":false,"ffmpeg":null,"ffprobe":null,"version":null,"origin":null,"encoders":[],"sw":[],"error":null})");
    stand_in(f.bin / "ffmpeg", "exit 0", false);
    // The same state is used again, so the earlier empty answer must not be kept. A file that is
    // found but cannot be used gives an error naming its path.
    const FfmpegStatus blocked = ffmpeg_status(f.env(), state);
    EXPECT_FALSE(blocked.available);
    ASSERT_TRUE(blocked.error);
    EXPECT_TRUE(blocked.error->starts_with("ffmpeg лежит по пути " + (f.bin / "ffmpeg").string())) << *blocked.error;
}

TEST(EncoderStatus, NoticeHasItsTwentyFourLines) {
    const std::string& notice = ffmpeg_notice();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Cuts the text at CR LF, and start moves past both characters. A last line without its ending
    // finds no match and stops the test.
    while (start < notice.size()) {
        const auto end = notice.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(notice.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "FFmpeg");
    EXPECT_EQ(lines[1], "======");
    EXPECT_EQ(lines[7], "Это сборка FFmpeg-Builds, вариант linux64-gpl, собранная с ключами");
    EXPECT_TRUE(lines[17].ends_with("/assets/ffmpeg/source/"));
    EXPECT_TRUE(lines[23].starts_with("Сайт проекта: "));
    // The split was at CR LF, so a lone LF would still sit inside a line and show up here.
    for (const auto& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(EncoderStatus, Av1IsExactlyThreeLetters) {
    for (const char* yes : {"av1", "AV1", "aV1"}) EXPECT_TRUE(is_av1(yes)) << yes;
    // Blanks are not trimmed and longer names are not searched; the case of the letters alone is
    // free.
    for (const char* no : {"av1 ", " av1", "libaom-av1", "av", ""}) EXPECT_FALSE(is_av1(no)) << no;
}

}  // namespace
}  // namespace qn::media
