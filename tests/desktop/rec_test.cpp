/*
 * Takes recordings through start, chunks and finish, cancel or sweep, and reads the WAV files back
 * byte by byte. RecState holds the open recordings and the clock; the fixture replaces that clock
 * with its own clock_, so a test makes a recording idle by moving the variable. File ages in the
 * hourly sweep come from real file times instead. The expected sizes all rest on a 44-byte header
 * in front of 16-bit samples, which gets its final lengths at the finish.
 */
#include "desktop/rec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "base/base64.h"
#include "common/file_bytes.h"
#include "common/temp_folder.h"

namespace qn::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qn::testing::read_file;

// Reads four bytes, lowest first, as WAV stores them: 24 77 01 00 in hex is 96036. The cast to
// unsigned char keeps bytes from 0x80 up from turning negative and smearing ones over the higher
// bits. The caller makes sure that at + 4 bytes exist.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Returns what a shell command prints. The pipe is closed by its deleter and the exit status is
// dropped, so a failed command shows up as missing text. If popen fails, the pipe is null and the
// result is empty. Lines longer than the buffer arrive in pieces and are joined again.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
    return out;
}

class Recordings : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        root_ = dir_.string();
        // Reads clock_ anew at each call, so moving it during a test takes effect at once.
        state_.now = [this] { return clock_; };
    }

    fs::path folder() const { return dir_ / "files" / "_rec"; }

    std::string start(const std::string& id, std::uint32_t rate = 48000, std::uint16_t channels = 1) {
        auto path = rec_start(state_, root_, RecStartArgs{id, rate, channels});
        // A fatal assertion is not possible in a function that returns a value, so a failed start
        // is noted here and an empty path goes back to the test.
        EXPECT_TRUE(path) << (path ? "" : path.error().message);
        return path.value_or("");
    }

    base::Result<std::uint64_t> chunk(const std::string& id, std::string_view bytes) {
        // Encodes the raw bytes, as chunks arrive in base64; a test for malformed input has to
        // call rec_chunk directly.
        return rec_chunk(state_, RecChunkArgs{id, base::base64::encode(bytes)});
    }

    std::optional<std::string> root_;
    RecState state_;
    std::chrono::steady_clock::time_point clock_{std::chrono::hours(1)};
};

TEST_F(Recordings, OneSecondOfMonoIsACompleteWav) {
    const std::string path = start("rec-1");
    EXPECT_EQ(fs::path(path).parent_path(), folder());
    // Two chunks of 48000 bytes make 96000, which at two bytes a sample and 48000 samples a second
    // is exactly one second.
    for (int i = 0; i < 2; ++i) {
        std::string samples(48000, '\0');
        // Sets the high byte of each sample and leaves the low one zero. s is even, so s % 64 is
        // at most 62 and the samples stay positive.
        for (std::size_t s = 0; s < samples.size(); s += 2) samples[s + 1] = static_cast<char>(s % 64);
        // A chunk answers with the total so far, 48000 and then 96000, not with its own length.
        ASSERT_EQ(chunk("rec-1", samples).value(), 48000U * (i + 1));
    }
    auto done = rec_finish(state_, RecIdArgs{"rec-1"});
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->path, path);
    EXPECT_EQ(done->bytes, 96000U);
    EXPECT_DOUBLE_EQ(done->duration, 1.0);

    const std::string file = read_file(path);
    ASSERT_EQ(file.size(), 96044U);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The RIFF length leaves out its own first 8 bytes: 96044 - 8 = 96036.
    EXPECT_EQ(u32_at(file, 4), 96036U);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    // From here on: format 1 (PCM), one channel, 48000 samples a second, 48000 * 2 = 96000 bytes a
    // second, 2 bytes for a sample of all channels, 16 bits.
    EXPECT_EQ(u16_at(file, 20), 1);
    EXPECT_EQ(u16_at(file, 22), 1);
    EXPECT_EQ(u32_at(file, 24), 48000U);
    EXPECT_EQ(u32_at(file, 28), 96000U);
    EXPECT_EQ(u16_at(file, 32), 2);
    EXPECT_EQ(u16_at(file, 34), 16);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(u32_at(file, 40), 96000U);

    // Reads the file with an independent program as well, so a mistake shared by the writer and
    // the offsets above would still show. ffprobe has to be installed.
    const std::string probe = run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration "
                                  "-of default=noprint_wrappers=1 '" + path + "'");
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration=1.000000"), std::string::npos) << probe;
}

TEST_F(Recordings, SmallRecordingsStayInTheBufferUntilTheFinish) {
    const std::string path = start("short");
    ASSERT_EQ(chunk("short", "abc").value(), 3U);
    EXPECT_EQ(fs::file_size(path), 0U) << "header and data wait in the buffer";
    ASSERT_EQ(chunk("short", "").value(), 3U) << "an empty chunk appends nothing";
    auto done = rec_finish(state_, RecIdArgs{"short"});
    ASSERT_TRUE(done) << done.error().message;
    // Three bytes are one and a half samples, and the half counts too: 1.5 / 48000 = 0.00003125
    // seconds.
    EXPECT_DOUBLE_EQ(done->duration, 3.0 / 2.0 / 48000.0);
    const std::string file = read_file(path);
    ASSERT_EQ(file.size(), 47U);
    // 36 header bytes after this field plus 3 of data.
    EXPECT_EQ(u32_at(file, 4), 39U);
    EXPECT_EQ(u32_at(file, 40), 3U);
    EXPECT_EQ(file.substr(44), "abc");
}

TEST_F(Recordings, ALargeChunkWritesTheStartHeaderFirst) {
    const std::string path = start("big");
    // 8192 bytes are too much to wait in the buffer, so the file grows before the finish, and the
    // header must have gone out ahead of the data.
    ASSERT_TRUE(chunk("big", std::string(8192, 'x')));
    const std::string open = read_file(path);
    ASSERT_EQ(open.size(), 44U + 8192U);
    // Both lengths still describe an empty recording, 36 + 0 and 0, because the true ones are
    // filled in at the finish.
    EXPECT_EQ(u32_at(open, 4), 36U);
    EXPECT_EQ(u32_at(open, 40), 0U);
    ASSERT_TRUE(rec_finish(state_, RecIdArgs{"big"}));
}

TEST_F(Recordings, RefusesWhatItCannotRecord) {
    for (auto [rate, channels] : {std::pair<std::uint32_t, std::uint16_t>{0, 1}, {48000, 0}}) {
        auto path = rec_start(state_, root_, RecStartArgs{"zero", rate, channels});
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().message, "устройство не сообщило частоту дискретизации");
    }
    // The refusal comes before anything is created on disk.
    EXPECT_FALSE(fs::exists(folder())) << "no folder, no file";

    auto rootless = rec_start(state_, std::nullopt, RecStartArgs{"x", 48000, 1});
    ASSERT_FALSE(rootless);
    EXPECT_EQ(rootless.error().message, "storage root not set");
    EXPECT_EQ(rec_sweep(state_, std::nullopt).error().message, "storage root not set");

    // Two bytes for each of 40000 channels make 80000, and a 16-bit field ends at 65535.
    auto too_wide = rec_start(state_, root_, RecStartArgs{"x", 48000, 40000});
    EXPECT_FALSE(too_wide) << "block align would not fit its field";
}

TEST_F(Recordings, ClosedRecordingsRefuseChunksAndFinishes) {
    start("a");
    ASSERT_TRUE(rec_finish(state_, RecIdArgs{"a"}));
    start("b");
    rec_cancel(state_, RecIdArgs{"b"});
    // Finished, cancelled and never started: the state keeps no trace that would tell them apart,
    // and the answer is the same.
    for (const char* id : {"a", "b", "never"}) {
        EXPECT_EQ(chunk(id, "xy").error().message, "запись уже закрыта") << id;
        EXPECT_EQ(rec_finish(state_, RecIdArgs{id}).error().message, "запись уже закрыта") << id;
    }
}

TEST_F(Recordings, CancelDeletesTheOpenFileButNotAFinishedOne) {
    const std::string open = start("c");
    rec_cancel(state_, RecIdArgs{"c"});
    EXPECT_FALSE(fs::exists(open));

    const std::string finished = start("f");
    ASSERT_TRUE(rec_finish(state_, RecIdArgs{"f"}));
    // A finished recording is no longer open, so the cancel finds nothing and the file stays. An
    // unknown id is ignored in the same way.
    rec_cancel(state_, RecIdArgs{"f"});
    rec_cancel(state_, RecIdArgs{"unknown"});
    EXPECT_TRUE(fs::exists(finished));
}

TEST_F(Recordings, ABadChunkLeavesTheRecordingAsItWas) {
    start("p");
    ASSERT_EQ(chunk("p", "ab").value(), 2U);
    // The chunk is refused as a whole, so the count goes from 2 to 3 with the next byte; anything
    // kept from the bad one would make it larger.
    auto bad = rec_chunk(state_, RecChunkArgs{"p", "YWJjZA"});  // "abcd" without its padding
    ASSERT_FALSE(bad);
    EXPECT_EQ(chunk("p", "c").value(), 3U);
}

TEST_F(Recordings, TheIdleSweepEndsOnlyRecordingsQuietFor30Seconds) {
    const std::string idle = start("idle");
    const std::string active = start("active");
    clock_ += 29s;
    ASSERT_TRUE(chunk("active", "xx"));
    // The sweep returns how many recordings are still open. At this point "idle" has been quiet
    // for 29 s and "active" for none.
    EXPECT_EQ(rec_sweep(state_, root_).value(), 2U) << "29 s is not idle";
    // The chunk at 29 s restarted the count for "active", so the clock at 40 s ends just the other
    // one and deletes its file.
    clock_ += 11s;  // idle 40 s, active 11 s
    EXPECT_EQ(rec_sweep(state_, root_).value(), 1U);
    EXPECT_FALSE(fs::exists(idle));
    EXPECT_TRUE(fs::exists(active));
    EXPECT_EQ(chunk("idle", "x").error().message, "запись уже закрыта");
    EXPECT_TRUE(chunk("active", "x"));
}

TEST_F(Recordings, TheHourlySweepTakesOnlyOldWavFiles) {
    fs::create_directories(folder());
    const auto old = fs::file_time_type::clock::now() - 2h;
    // The extension must be exactly ".wav": "a.WAV" differs in case, and ".wav" is to
    // std::filesystem a name without an extension. "fresh.wav" has the right ending but not the
    // age.
    for (const char* name : {"a.wav", "a.WAV", ".wav", "a.txt", "fresh.wav"}) {
        // The stream closes at the end of this statement, before the time is set; a later write
        // would make the file new again.
        std::ofstream(folder() / name) << "x";
        if (std::string(name) != "fresh.wav") fs::last_write_time(folder() / name, old);
    }
    ASSERT_TRUE(rec_sweep(state_, root_));
    EXPECT_FALSE(fs::exists(folder() / "a.wav"));
    for (const char* kept : {"a.WAV", ".wav", "a.txt", "fresh.wav"}) EXPECT_TRUE(fs::exists(folder() / kept)) << kept;
}

TEST(RecordingNames, KeepOnlySafeCharacters) {
    // The space, the slash and the ä are dropped, not replaced, so different ids can end up with
    // the same part.
    EXPECT_EQ(recording_name_part("rec 1/ä-2_x"), "rec1-2_x");
    EXPECT_EQ(recording_name_part("../../etc/passwd"), "etcpasswd");
    EXPECT_EQ(recording_name_part("запись"), "");
    // The part is cut at 64 characters.
    EXPECT_EQ(recording_name_part(std::string(70, 'a')), std::string(64, 'a'));
    const std::string name = recording_file_name("rec 1/ä-2_x");
    EXPECT_TRUE(name.starts_with("rec1-2_x-")) << name;
    EXPECT_TRUE(name.ends_with(".wav")) << name;
    // Nothing of this id survives, yet the file name must still have something in front of its
    // extension.
    const std::string cyrillic = recording_file_name("запись");
    EXPECT_TRUE(cyrillic.ends_with(".wav") && cyrillic.size() > 4) << cyrillic;
}

TEST_F(Recordings, IdsOfOneNameWriteTwoFiles) {
    // Both ids shrink to an empty name part, so the files can differ only by what
    // recording_file_name adds to it.
    const std::string first = start("запись");
    const std::string second = start("голос");
    EXPECT_NE(first, second);
    ASSERT_TRUE(chunk("запись", std::string(10, 'a')));
    ASSERT_TRUE(chunk("голос", std::string(20, 'b')));
    ASSERT_TRUE(rec_finish(state_, RecIdArgs{"запись"}));
    ASSERT_TRUE(rec_finish(state_, RecIdArgs{"голос"}));
    // 44 + 10 and 44 + 20 bytes: each chunk went to the recording of its own id.
    EXPECT_EQ(fs::file_size(first), 54U);
    EXPECT_EQ(fs::file_size(second), 64U);
}

TEST_F(Recordings, ARestartedIdLeavesTheEarlierFileAsItStood) {
    const std::string earlier = start("same");
    ASSERT_TRUE(chunk("same", "abcd"));
    // Starting an id that is still open replaces its recording without a finish. The earlier file
    // is kept at 44 + 4 = 48 bytes, and its data length stays at the 0 written at the start.
    const std::string later = start("same");
    EXPECT_NE(earlier, later);
    EXPECT_EQ(read_file(earlier).size(), 48U) << "its buffer written out, its header never completed";
    EXPECT_EQ(u32_at(read_file(earlier), 40), 0U);
    // The count begins again at zero; appended to the earlier recording it would have been 6.
    EXPECT_EQ(chunk("same", "xy").value(), 2U) << "chunks go to the new recording";
}

}  // namespace
}  // namespace qn::desktop
