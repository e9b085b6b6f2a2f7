/*
 * Checks the helpers that pick the useful parts out of a server reply and those that prepare
 * pictures and sound for a request. The first tests compare JSON or plain values with no outside
 * state. The AudioSourceTest cases work on real files in a temporary folder. They fix the rule
 * that a local-media name must resolve inside the media folder, while a plain path may point
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agg/json_text.h"
#include "agg/reply_parts.h"
#include "common/temp_folder.h"

namespace qn::agg {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

using testing::J;

TEST(ReplyParts, KeepsPicturesAndTextOnly) {
    struct Case { const char* result; const char* kept; };
    // An entry of data is kept only if it has b64_json, and is cut down to that member, so
    // revised_prompt and entries with just a url go. An empty b64_json still counts. data vanishes
    // when no entry is left, while text is kept as it is, even empty or with blanks around it.
    for (auto c : {
             Case{R"({"data":[],"text":""})", R"({"text":""})"},
             Case{R"({"data":[{"url":"http://x"}]})", "{}"},
             Case{R"({"data":[{"b64_json":"QQ==","revised_prompt":"p"},7,{"b64_json":""}],"text":" t "})",
                  R"({"data":[{"b64_json":"QQ=="},{"b64_json":""}],"text":" t "})"},
             Case{"[1]", "{}"},
             Case{"null", "{}"},
         }) {
        EXPECT_EQ(agg_reply_parts(J(c.result)), J(c.kept)) << c.result;
    }
}

// Members that are not set are still written, as null or an empty string, so the request always
// has the same shape.
TEST(ReplyParts, RequestJsonListsSevenMembersAlphabetically) {
    AggReq req{"k", std::nullopt, "image", "m", Value(), "", ""};
    EXPECT_EQ(base::json::write(agg_req_json(req)),
              R"({"idempotency_key":"k","job":"","kind":"image","model":"m","page":"","params":null,"timeout_sec":null})");
    req.timeout_sec = 90;
    EXPECT_EQ(agg_req_json(req)["timeout_sec"], 90);
}

TEST(ReplyParts, StringListsAndCostEntries) {
    // Only strings are taken, in their order, and the empty one counts as a string. A member that
    // is not an array, or a body that is not an object, gives an empty list.
    EXPECT_EQ(reply_string_list(J(R"({"r":["a",1080,"",null,"b"]})"), "r"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(reply_string_list(J(R"({"r":"a"})"), "r").empty());
    EXPECT_TRUE(reply_string_list(J(R"(["a"])"), "r").empty());

    // Four of the six entries fail: an empty model, a figure in quotes, a bare 3 and a missing
    // model.
    auto costs = parse_model_stats(J(R"({"models":[{"model":"b","avg_tokens":1200},{"model":"","avg_tokens":1},
        {"model":"c","avg_tokens":"5"},3,{"model":"a","avg_tokens":2.5},{"avg_tokens":1}]})"));
    ASSERT_EQ(costs.size(), 2u);
    EXPECT_EQ(base::json::write(model_cost_value(costs[0])), R"({"model":"b","avg_tokens":1200.0})");
    EXPECT_EQ(costs[1].model, "a");
    EXPECT_TRUE(parse_model_stats(J(R"([{"model":"a","avg_tokens":1}])")).empty());
}

TEST(ReplyParts, AudioFormatWord) {
    struct Case { const char* ref; const char* hint; const char* word; };
    // The hint wins over the reference. It loses blanks and leading dots and is put in lower case;
    // if nothing remains, as with "...", the extension of the reference is used, then "mp3". A
    // leading dot as in ".hidden" starts a name and not an extension, and "x." has an empty one,
    // so both end in "mp3".
    for (auto c : {
             Case{"x.mp3", ".WAV", "wav"}, Case{"", "..Wav", "wav"}, Case{"", " wav ", "wav"},
             Case{"local-media://sub/a.OGG", "", "ogg"}, Case{"local-media://local-media://b.Flac", "", "flac"},
             Case{"/tmp/noext", "", "mp3"}, Case{"/tmp/.hidden", "", "mp3"}, Case{"/tmp/x.", "", "mp3"},
             Case{"/tmp/..", "", "mp3"}, Case{"", "", "mp3"}, Case{"", "...", "mp3"},
         }) {
        EXPECT_EQ(agg_audio_format(c.ref, c.hint), c.word) << c.ref << " / " << c.hint;
    }
}

TEST(ReplyParts, ImageParts) {
    // The kind must match exactly, so "Image" is passed over, as is a picture with empty data. The
    // second picture has no mime and gets image/png in its data URL.
    auto parts = collect_image_parts(J(R"([{"kind":"image","b64":"QQ==","mime":"image/jpeg"},{"kind":"image","b64":"Qg=="},
        {"kind":"image","b64":""},{"kind":"Image","b64":"QQ=="},{"kind":"text","text":"t"}])"));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], J(R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,QQ=="}})"));
    EXPECT_EQ(parts[1]["image_url"]["url"], "data:image/png;base64,Qg==");
}

class AudioSourceTest : public qn::testing::TempFolderTest {
protected:
    // The folder lies two levels below dir_, so "../../secret.txt" taken from it lands exactly on
    // the file the refusal test writes in dir_.
    fs::path media() const { return dir_ / "files" / "_media"; }
    MediaFolder folder() const {
        // The callback holds the fixture's pointer and must not outlive it. The folder is created
        // only when the callback runs.
        return [this]() -> base::Result<fs::path> {
            fs::create_directories(media());
            return media();
        };
    }
    static void write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before a test reads them.
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

TEST_F(AudioSourceTest, ReadsMediaNamesInsideTheFolderAndPlainPaths) {
    write(media() / "sub" / "a.ogg", "OGG");
    write(dir_ / "plain.wav", "WAV");
    EXPECT_EQ(agg_audio_source(folder(), " local-media://sub/a.ogg ").value(), "OGG");
    EXPECT_EQ(agg_audio_source(folder(), (dir_ / "plain.wav").string()).value(), "WAV");
    EXPECT_EQ(agg_audio_source(folder(), " \t").error(), local_error("нечего расшифровывать: звук не выбран"));
    auto missing = agg_audio_source(folder(), "local-media://none.mp3");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("звук не прочитался: ")) << missing.error().message;
    // The prefix in capitals is no media name: the whole text is a path.
    EXPECT_TRUE(agg_audio_source(folder(), "LOCAL-MEDIA://sub/a.ogg").error().message.starts_with("звук не прочитался"));
    // An error from the folder callback is passed on with its own text, without the "звук не
    // прочитался" opening.
    MediaFolder no_root = [] { return base::Result<fs::path>(base::fail("storage root not set")); };
    EXPECT_EQ(agg_audio_source(no_root, "local-media://a.ogg").error(), local_error("storage root not set"));
}

TEST_F(AudioSourceTest, MediaNamesLeadingOutOfTheFolderAreRefused) {
    write(dir_ / "secret.txt", "SECRET");
    fs::create_directories(media());
    // The link's name is inside the folder but its target is not, so comparing names alone would
    // let it through; the path has to be resolved first.
    fs::create_symlink(dir_ / "secret.txt", media() / "link.mp3");
    // The other routes out are climbing directly, climbing after a step into a subfolder, and an
    // absolute path after the prefix.
    for (const std::string& ref : std::vector<std::string>{"local-media://../../secret.txt", "local-media://sub/../../../secret.txt",
                                  "local-media://" + (dir_ / "secret.txt").string(), "local-media://link.mp3"}) {
        auto read = agg_audio_source(folder(), ref);
        ASSERT_FALSE(read) << ref;
        // The exact message tells this refusal from a file that is merely missing, which shares
        // the same opening.
        EXPECT_EQ(read.error().message, "звук не прочитался: адрес звука ведёт вне папки медиа") << ref;
    }
}

}  // namespace
}  // namespace qn::agg
