// Staging what the page sends into the store's "tmp": an answer's text or a
// copied file, a Base64 picture, and a picture shrunk by Debian's ffmpeg
// through the encoder tool. A failed call leaves nothing of its own there.
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/process.h"
#include "common/file_bytes.h"
#include "fb/review_fixture.h"
#include "fb/send_staging.h"
#include "media/encoder/tool_process.h"
#include "media/media_fixture.h"
#include "storage/atomic.h"
#include "storage/storage_fixture.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;
using namespace std::chrono_literals;
using qn::testing::read_file;

class SendStaging : public testing::ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        // Lines logged during the base set-up are dropped, so review_log() shows only what the
        // test itself caused.
        support::action_log().clear();
        tmp_ = dir_ / "tmp";
    }

    std::vector<fs::path> tmp_entries() const {
        std::vector<fs::path> out;
        // With an error code given, a missing tmp folder yields an empty list instead of throwing,
        // so "no folder" and "nothing in it" look alike to the tests.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(tmp_, ec)) out.push_back(e.path());
        return out;
    }
    // The one new folder "<prefix><uuid>" of tmp that holds `path`.
    void expect_own_folder(const fs::path& path, std::string_view prefix) const {
        const fs::path folder = path.parent_path();
        EXPECT_EQ(folder.parent_path(), tmp_);
        const std::string name = folder.filename().string();
        EXPECT_EQ(name.substr(0, prefix.size()), prefix);
        // A UUID written with its hyphens has 36 characters. The check after this one wants the
        // folder to be the only entry in tmp, so this helper fits only directly after a single
        // staging call.
        EXPECT_EQ(name.size(), prefix.size() + 36) << name;
        EXPECT_EQ(tmp_entries(), std::vector<fs::path>{folder});
    }

    fs::path tmp_;
};

TEST_F(SendStaging, AnswerTextAndFile) {
    // The name is given as a path that climbs out of the folder; only its last part is used, and
    // the file still lands below tmp.
    auto text = fb_answer_stage(state.get(), "../../elsewhere/package.json", std::string("{\"ответ\":1}"), std::nullopt);
    ASSERT_TRUE(text) << text.error().code;
    EXPECT_EQ(fs::path(*text).filename(), "package.json");
    expect_own_folder(*text, "ans-");
    EXPECT_EQ(read_file(*text), "{\"ответ\":1}");

    const fs::path voice = dir_ / "recording.webm";
    ASSERT_TRUE(storage::atomic_write(voice, qn::testing::random_bytes(70000, 3)));
    auto copied = fb_answer_stage(state.get(), "voice.webm", std::nullopt, voice.string());
    ASSERT_TRUE(copied) << copied.error().code;
    EXPECT_EQ(fs::path(*copied).filename(), "voice.webm");
    // Each call gets a folder of its own, so two answers with the same file name cannot overwrite
    // each other.
    EXPECT_NE(fs::path(*copied).parent_path(), fs::path(*text).parent_path());
    EXPECT_EQ(read_file(*copied), read_file(voice));
    EXPECT_EQ(tmp_entries().size(), 2u);
    EXPECT_TRUE(review_log().empty());  // staging an answer writes no log line
}

TEST_F(SendStaging, RefusedStagesLeaveNoFolder) {
    const std::string from = (dir_ / "voice.webm").string();
    ASSERT_TRUE(storage::atomic_write(from, "v"));
    struct Row {
        // Exactly one of text and from has to be given; the first two rows break that both ways. A
        // source that is missing or is a folder answers local:changed, and no_state passes a null
        // state along with otherwise good arguments.
        std::string name;
        std::optional<std::string> text, from;
        std::string code;
        bool no_state = false;
    };
    const std::vector<Row> rows{
        {"both", std::string("t"), from, "bad_request"},
        {"neither", std::nullopt, std::nullopt, "bad_request"},
        {"from a folder", std::nullopt, dir_.string(), "local:changed"},
        {"from nothing", std::nullopt, (dir_ / "gone.webm").string(), "local:changed"},
        {"no store", std::string("t"), std::nullopt, "net:other", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto staged = fb_answer_stage(row.no_state ? nullptr : state.get(), "package.json", row.text, row.from);
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error().code, row.code);
        EXPECT_TRUE(tmp_entries().empty());
    }
}

TEST_F(SendStaging, Base64Pictures) {
    const std::string picture = qn::testing::random_bytes(3000, 7);
    auto staged = fb_stage_image(state.get(), "кадр 1.png", base::base64::encode(picture));
    ASSERT_TRUE(staged) << staged.error().code;
    const fs::path path = staged->at("path").get<std::string>();
    EXPECT_EQ(path.filename(), "кадр 1.png");
    expect_own_folder(path, "img-");
    // The size reported is that of the decoded picture, 3000 bytes, and not the 4000 characters of
    // its Base64 text.
    EXPECT_EQ(staged->at("size"), 3000);
    EXPECT_EQ(read_file(path), picture);
    EXPECT_EQ(review_log(), std::vector<std::string>{"fb.img.stage bytes=3000 -"});

    // The good picture and its log line are removed first, so that the refusals below can be
    // checked against an empty folder and an empty log.
    fs::remove_all(tmp_);
    support::action_log().clear();
    // The text is well-formed Base64, so its decoded size is the only ground for refusing it.
    const std::string over = base::base64::encode(std::string(kMaxStagedImageBytes + 1, '\0'));
    // Decoding is strict. In the row with bits after the data, three digits carry 18 bits of which
    // 16 are data; the last digit, J, stands for 9 or 001001, so the two spare bits are 01 where
    // zeros are required.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"empty", ""},
             {"padding missing", "QUI"},
             {"padding where none belongs", "QUJD===="},
             {"bits after the data", "QUJ="},
             {"a data URL", "data:image/png;base64,QUJD"},
             {"white space", "QUJD\n"},
             {"64 MiB and one byte", over},
         }) {
        SCOPED_TRACE(name);
        auto refused = fb_stage_image(state.get(), "a.png", text);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "bad_request");
        EXPECT_TRUE(tmp_entries().empty());
    }
    EXPECT_TRUE(review_log().empty());
    auto without = fb_stage_image(nullptr, "a.png", "QUJD");
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().code, "net:other");
}

// A full disk fails the write after the folder was made: the folder goes again.
TEST_F(SendStaging, AFailedWriteTakesItsFolderAlong) {
    // The calls report back through one string: the error code of each, or "staged" if a write
    // went through after all. The expectations stay outside the lambda.
    const std::string outcome = storage::testing::in_child({false, 1000}, [&] {
        auto text = fb_answer_stage(state.get(), "package.json", std::string(5000, 'x'), std::nullopt);
        auto image = fb_stage_image(state.get(), "a.png", base::base64::encode(std::string(5000, 'x')));
        return (text ? std::string("staged") : text.error().code) + " " +
               (image ? std::string("staged") : image.error().code);
    });
    EXPECT_EQ(outcome, "disk:io disk:io");
    EXPECT_TRUE(tmp_entries().empty());
}

class ShrinkImage : public SendStaging {
protected:
    // Draws a one-colour PNG with ffmpeg's own colour source, so no sample file is needed. The
    // size is part of the name, which keeps the rows' sources apart. If ffmpeg fails, the failure
    // is noted but the path is returned all the same.
    static fs::path picture(const fs::path& folder, int width, int height) {
        const fs::path out = folder / ("p" + std::to_string(width) + "x" + std::to_string(height) + ".png");
        base::ProcessSpec spec;
        spec.program = "ffmpeg";
        spec.args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                     "color=c=0x3366aa:s=" + std::to_string(width) + "x" + std::to_string(height), "-frames:v", "1",
                     out.string()};
        auto ran = base::run(spec, 120s);
        EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().message);
        return out;
    }
    // Any failure gives 0 by 0, which no expected size equals, so the caller's comparison fails
    // instead of throwing.
    static std::pair<int, int> probed_size(const fs::path& file) {
        base::ProcessSpec spec;
        spec.program = "ffprobe";
        spec.args = {"-v", "error", "-print_format", "json", "-show_streams", file.string()};
        auto ran = base::run(spec, 60s);
        if (!ran || !ran->status.success()) return {0, 0};
        auto report = json::parse(ran->out);
        if (!report) return {0, 0};
        const json::Value& stream = (*report)["streams"][0];
        return {stream.value("width", 0), stream.value("height", 0)};
    }
    // Adapts the bounded ffmpeg run to the argument list that fb_shrink_image passes. The lambda
    // uses the fixture's environment and encoder state, so it must not outlive the test.
    StillEncoder encoder() {
        return [this](const std::vector<std::string>& args) {
            return media::run_ffmpeg_bounded(env_, ffmpeg_, args);
        };
    }

    media::testing::MediaFolders folders_;
    // Members are initialised in the order of declaration, so folders_ has to stay above this
    // line.
    media::MediaEnv env_ = folders_.env();
    media::FfmpegState ffmpeg_;
};

TEST_F(ShrinkImage, TheLongerSideComesDownTo3840AndASmallPictureStays) {
    const fs::path sources = dir_ / "sources";
    fs::create_directories(sources);
    struct Row {
        int width, height, out_width, out_height;
    };
    // For 6000x4000 the factor is 3840 / 6000 = 0.64, and 4000 * 0.64 = 2560. For 600x4000 the
    // height leads: 3840 / 4000 = 0.96 and 600 * 0.96 = 576. The 800x600 picture keeps its size
    // but is still written anew as a JPEG.
    for (const Row& row : std::vector<Row>{{6000, 4000, 3840, 2560}, {600, 4000, 576, 3840}, {800, 600, 800, 600}}) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        fs::remove_all(tmp_);
        support::action_log().clear();
        auto shrunk = fb_shrink_image(state.get(), picture(sources, row.width, row.height).string(), encoder());
        ASSERT_TRUE(shrunk) << shrunk.error().code;
        const fs::path path = shrunk->at("path").get<std::string>();
        // Unlike a picture staged from Base64, the shrunk one lies directly in tmp, with the
        // prefix on the file name and no folder of its own.
        EXPECT_EQ(path.parent_path(), tmp_);
        EXPECT_EQ(path.filename().string().substr(0, 4), "img-");
        EXPECT_EQ(path.extension(), ".jpg");
        EXPECT_EQ(tmp_entries(), std::vector<fs::path>{path});  // the temporary name is gone
        EXPECT_EQ(probed_size(path), std::make_pair(row.out_width, row.out_height));
        // These two bytes open every JPEG, so the content is checked and not just the extension.
        EXPECT_EQ(read_file(path).substr(0, 2), "\xff\xd8");
        const auto size = fs::file_size(path);
        EXPECT_EQ(shrunk->at("size"), size);
        EXPECT_EQ(review_log(), std::vector<std::string>{"fb.img.shrink bytes=" + std::to_string(size) + " -"});
    }
}

TEST_F(ShrinkImage, FailuresLeaveNoPicture) {
    const fs::path garbage = dir_ / "broken.png";
    ASSERT_TRUE(storage::atomic_write(garbage, "no picture at all"));
    const fs::path empty_path = dir_ / "no-tools";
    fs::create_directories(empty_path);
    struct Row {
        std::string name;
        std::string path;
        std::string code;
        bool no_tool = false;
    };
    // What cannot be opened as a file answers local:changed; once there is a file, a failure of
    // the encoder run answers shrink:failed. None of them may leave a half-made picture in tmp or
    // a log line.
    const std::vector<Row> rows{
        {"an unreadable picture", garbage.string(), "shrink:failed"},
        {"no encoder to be found", garbage.string(), "shrink:failed", true},
        {"a folder", dir_.string(), "local:changed"},
        {"nothing there", (dir_ / "gone.png").string(), "local:changed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The optional limits the bare search path to the one row that asks for it; it is
        // destroyed at the end of that pass.
        std::optional<media::testing::SearchPath> bare;
        if (row.no_tool) bare.emplace(empty_path.string());
        // Each row starts with a new encoder state, so nothing kept from an earlier row's run can
        // reach the row without tools.
        media::FfmpegState fresh;
        StillEncoder encode = [&](const std::vector<std::string>& args) {
            return media::run_ffmpeg_bounded(env_, fresh, args);
        };
        auto shrunk = fb_shrink_image(state.get(), row.path, encode);
        ASSERT_FALSE(shrunk);
        EXPECT_EQ(shrunk.error().code, row.code);
        EXPECT_TRUE(tmp_entries().empty());
    }
    EXPECT_TRUE(review_log().empty());
}

}  // namespace
}  // namespace qn::fb
