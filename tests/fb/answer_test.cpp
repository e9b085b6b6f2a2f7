// Opening a received answer: the data URLs and number tracks of its package
// turned into files of the "open" folder, what another user's package may
// not write, the folder's reuse for one package and its clearing for the
// next, and the failures in their order.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/json.h"
#include "common/file_bytes.h"
#include "fb/answer.h"
#include "fb/review_fixture.h"
#include "fb/store/registry.h"
#include "fb/store/store_files.h"
#include "net/netlog.h"
#include "storage/atomic.h"
#include "support/actionlog.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;
using qn::testing::read_file;

// Tables check the helpers for data URLs, MIME types and media keys, then the fixture runs
// fb_answer_open on a real folder tree. The fixture lays out an answer folder with a voice file; a
// test writes package.json, enters the answer in the registry and opens it. Results are compared
// in the returned JSON, in the names and bytes found on disk, and in the action log. A successful
// open needs both the package and its registry entry first, but a package rewritten later needs no
// new registration.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";

// Builds the accepted form; an empty mime gives "data:;base64,...", which parses but carries no
// type.
std::string data_url(std::string_view mime, std::string_view bytes) {
    return "data:" + std::string(mime) + ";base64," + base::base64::encode(bytes);
}

// Direct children by bare name, subfolders included, in a set because directory order is
// unspecified. With the error code a missing folder gives an empty set instead of an exception, so
// an empty result doesn't prove that the folder exists.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

TEST(AnswerPieces, DataUrls) {
    // The default bytes are what QUJD decodes to, so a row names them just when its payload
    // differs, as QUI= does with "AB".
    struct Row {
        std::string text;
        std::optional<std::string> mime;  // none: refused
        std::string bytes = "ABC";
    };
    // The scheme and the ";base64" marker must be lower case, while the type is lowered and keeps
    // its parameters. Blanks around the payload are dropped, but missing padding is refused. In
    // QUJ= the third letter leaves the bits 01 after the second byte, so that text is refused
    // although its length is right.
    const std::vector<Row> rows{
        {"data:IMAGE/PNG;base64,QUJD", "image/png"},
        {"data:;base64,QUJD", ""},
        {"data:image/png;base64, \n QUJD \t", "image/png"},
        {"data:image/png;charset=x;base64,QUJD", "image/png;charset=x"},
        {"data:image/png;base64,QUI=", "image/png", "AB"},
        {"data:image/png,QUJD", std::nullopt},
        {"data:image/png;BASE64,QUJD", std::nullopt},
        {"Data:image/png;base64,QUJD", std::nullopt},
        {"data:image/png;base64", std::nullopt},
        {"data:base64,QUJD", std::nullopt},
        {"data:image/png;base64,QU*D", std::nullopt},
        {"data:image/png;base64,QUI", std::nullopt},
        {"data:image/png;base64,QUJ=", std::nullopt},  // bits after the data
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto url = parse_data_url(row.text);
        // An assertion, since the dereferences below need url and row.mime to be filled together.
        ASSERT_EQ(url.has_value(), row.mime.has_value());
        if (!url) continue;
        EXPECT_EQ(url->mime, *row.mime);
        EXPECT_EQ(url->bytes, row.bytes);
    }
}

TEST(AnswerPieces, ExtensionsAllowedTypesAndKeys) {
    // Unknown types fall back to "bin". Letter case is ignored but blanks are not trimmed, so
    // "image/png " with its trailing blank is unknown too.
    for (const auto& [mime, ext] : std::vector<std::pair<std::string, std::string>>{
             {"IMAGE/PNG", "png"}, {"image/jpeg", "jpg"}, {"audio/mp4", "m4a"}, {"video/mp4", "mp4"},
             {"audio/webm", "webm"}, {"image/svg+xml", "svg"}, {"image/tiff", "tif"}, {"", "bin"},
             {"text/html", "bin"}, {"image/png ", "bin"}}) {
        EXPECT_EQ(ext_for_mime(mime), ext) << mime;
    }
    for (const auto* mime : {"image/png", "image/jpeg", "image/webp", "image/gif", "audio/webm", "audio/ogg",
                             "audio/mp4", "video/mp4", "video/webm", "Video/WebM"}) {
        EXPECT_TRUE(answer_media_allowed(mime)) << mime;
    }
    // Having an extension is not enough to be allowed: image/svg+xml maps to "svg" above and is
    // still refused here.
    for (const auto* mime : {"image/svg+xml", "text/html", "text/plain", "application/xhtml+xml", "", "image/bmp",
                             "application/octet-stream"}) {
        EXPECT_FALSE(answer_media_allowed(mime)) << mime;
    }
    EXPECT_TRUE(is_media_key("__img_7"));
    EXPECT_TRUE(is_media_key("A-z_09"));
    EXPECT_TRUE(is_media_key(std::string(80, 'k')));
    // The limit is 80 characters, tried from both sides with 80 and 81. The last key passes its
    // length explicitly, because a plain literal would end at the NUL and become the valid key
    // "a".
    for (const std::string& key : {std::string(), std::string(81, 'k'), std::string("a.b"), std::string("../x"),
                                  std::string("a/b"), std::string("кадр"), std::string("a b"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(is_media_key(key)) << key;
    }
}

class AnswerOpen : public testing::StoreTest {
protected:
    // The base runs first because store_ comes from it. Both logs are cleared last, so what a test
    // reads there comes from its own steps. No package or registry entry is made here; a test that
    // opens without them gets answer:missing.
    void SetUp() override {
        StoreTest::SetUp();
        item_ = store_ / "files" / "9" / "v3" / "answer-72";
        package_ = item_ / "package.json";
        voice_ = item_ / "voice.webm";
        open_ = item_ / "open";
        fs::create_directories(item_);
        ASSERT_TRUE(storage::atomic_write(voice_, "voice"));
        support::action_log().clear();
        net::netlog_clear();
    }

    void write_package(const json::Value& package) {
        ASSERT_TRUE(storage::atomic_write(package_, json::write(package)));
    }
    // Saves a registry holding this one answer. The flags leave out rows of the entry, not files
    // on disk, so a test can have a file lying there that the entry doesn't list.
    void register_answer(LocalState local = LocalState::ok, bool with_package = true, bool with_audio = true) {
        RegEntry entry;
        entry.kind = ItemKind::answer;
        entry.id = 72;
        entry.thread_id = 9;
        entry.n = 3;
        entry.dir = item_.string();
        entry.local = local;
        if (with_audio) entry.files.push_back(RegFile{"voice.webm", voice_.string(), 5, "", "audio", {}, {}});
        if (with_package) entry.files.push_back(RegFile{"package.json", package_.string(), 0, "", "package", {}, {}});
        Registry registry;
        registry.items[item_key(ItemKind::answer, 72)] = entry;
        ASSERT_TRUE(save_registry(store_, registry));
    }
    FbResult<json::Value> open() { return fb_answer_open(&*state_, 72); }

    // Reduces the log to the opens, as in "media=2 ok". An entry whose ok is false or unset ends
    // in " -", and a missing detail shows as "-".
    static std::vector<std::string> open_log() {
        std::vector<std::string> out;
        for (const auto& e : support::actionlog_entries_copy()) {
            if (e.name == "fb.answer.open") out.push_back(e.detail.value_or("-") + (e.ok && *e.ok ? " ok" : " -"));
        }
        return out;
    }

    fs::path item_, package_, voice_, open_;
};

TEST_F(AnswerOpen, MediaAndTracksBecomeFilesOfTheOpenFolder) {
    std::vector<double> view;
    // 14 numbers, 0.5 to 13.5, which the open must report as n = 2, that is seven numbers to a
    // sample.
    for (int k = 0; k < 14; ++k) view.push_back(k + 0.5);
    // Of the twelve media entries two are usable. Three fall by type (drawing, page, untyped),
    // four by key (../x, a.b, the 81 letters, кадр), and three by value: a number, a URL without
    // base64 and a broken payload. The bad keys carry a good PNG, so the key alone decides there.
    const json::Value package{
        {"title", "<img src=x onerror=alert(1)>"},
        {"media",
         {{"__img_7", data_url("IMAGE/PNG", kPng)},
          {"voice", data_url("audio/webm", "webm bytes")},
          {"drawing", data_url("image/svg+xml", "<svg onload='alert(1)'/>")},
          {"page", data_url("text/html", "<script></script>")},
          {"untyped", data_url("", "raw")},
          {"../x", data_url("image/png", kPng)},
          {"a.b", data_url("image/png", kPng)},
          {std::string(81, 'k'), data_url("image/png", kPng)},
          {"кадр", data_url("image/png", kPng)},
          {"number", 5},
          {"plain", "data:image/png,QUJD"},
          {"broken", "data:image/png;base64,QU*D"}}},
        {"record",
         {{"view", view},
          {"video", std::vector<int>(13, 1)},
          {"cursor", json::Value::array()},
          {"marks", {1, 2, 3}}}},
    };
    write_package(package);
    register_answer();

    auto opened = open();
    ASSERT_TRUE(opened) << opened.error().code;
    const json::Value& answer = *opened;
    EXPECT_EQ(answer.at("answer_id"), 72);
    EXPECT_EQ(answer.at("thread_id"), 9);
    EXPECT_EQ(answer.at("n"), 3);
    EXPECT_EQ(answer.at("audio"), voice_.string());
    // The file name is "m-", the key and the extension of the type. Comparing the whole object
    // also proves that the ten refused entries left no key behind.
    EXPECT_EQ(answer.at("media"), (json::Value{{"__img_7", (open_ / "m-__img_7.png").string()},
                                               {"voice", (open_ / "m-voice.webm").string()}}));
    EXPECT_EQ(read_file(open_ / "m-__img_7.png"), kPng);
    EXPECT_EQ(read_file(open_ / "m-voice.webm"), "webm bytes");

    const json::Value& shown = answer.at("package");
    EXPECT_FALSE(shown.contains("media"));
    EXPECT_EQ(shown.at("title"), package.at("title"));  // texts pass as they came
    const json::Value& record = shown.at("record");
    // A usable track is replaced in place by its file and sample count. The 13 numbers of video
    // and the empty cursor make no track and lose their members, while marks is no track name and
    // stays.
    EXPECT_EQ(record.at("view"), (json::Value{{"src", (open_ / "view.json").string()}, {"n", 2}}));
    EXPECT_FALSE(record.contains("video"));
    EXPECT_FALSE(record.contains("cursor"));
    EXPECT_FALSE(record.contains("bcursor"));
    EXPECT_EQ(record.at("marks"), package.at("record").at("marks"));
    EXPECT_EQ(read_file(open_ / "view.json"), "[0.5,1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,10.5,11.5,12.5,13.5]");

    // Nothing but the two usable media, the track and the package mark; nothing beside the package.
    EXPECT_EQ(names_in(open_), (std::set<std::string>{"m-__img_7.png", "m-voice.webm", "view.json", ".package.sha256"}));
    // A key such as ../x used as a path could land beside the open folder, so the answer's folder
    // and its parent are listed as well.
    EXPECT_EQ(names_in(item_), (std::set<std::string>{"package.json", "voice.webm", "open"}));
    EXPECT_EQ(names_in(item_.parent_path()), std::set<std::string>{"answer-72"});
    EXPECT_EQ(open_log(), std::vector<std::string>{"media=2 ok"});
    const auto journal = net::netlog_tail(10);
    // Searches by substring, so the check depends on the refused type being named in the network
    // log and not on the wording around it.
    auto logged = [&](std::string_view what) {
        return std::any_of(journal.begin(), journal.end(), [&](const std::string& l) { return l.find(what) != l.npos; });
    };
    EXPECT_TRUE(logged("image/svg+xml"));
    EXPECT_TRUE(logged("text/html"));
}

// The first open fills the folder. Its files are then overwritten with other contents, which shows
// whether a later open rewrites them: an unchanged package must leave them, a changed one must
// not.
TEST_F(AnswerOpen, OnePackageReusesItsFilesAndAChangedOneStartsAfresh) {
    json::Value package{{"media", {{"pic", data_url("image/png", kPng)}, {"old", data_url("image/gif", "GIF89a")}}},
                        {"record", {{"cursor", {1, 2, 3, 4}}}}};
    write_package(package);
    register_answer();
    ASSERT_TRUE(open());
    // Files found again are used as they are, not written again.
    ASSERT_TRUE(storage::atomic_write(open_ / "m-pic.png", "kept"));
    ASSERT_TRUE(storage::atomic_write(open_ / "cursor.json", "[9,9,9,9]"));
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->at("media").at("pic"), (open_ / "m-pic.png").string());
    EXPECT_EQ(read_file(open_ / "m-pic.png"), "kept");
    EXPECT_EQ(read_file(open_ / "cursor.json"), "[9,9,9,9]");

    // The answer replaced under the same id: nothing of the first package stays.
    package["media"] = {{"pic", data_url("image/jpeg", "new jpeg")}};
    package["record"]["cursor"] = {5, 6, 7, 8};
    // The registry is not saved again, so the change has to be noticed from the package file
    // itself.
    write_package(package);
    auto replaced = open();
    ASSERT_TRUE(replaced);
    // The new type moves pic from m-pic.png to m-pic.jpg. The old PNG and m-old.gif would linger
    // if the folder were not cleared, and cursor.json, whose name is the same, would still hold
    // the nines.
    EXPECT_EQ(replaced->at("media"), (json::Value{{"pic", (open_ / "m-pic.jpg").string()}}));
    EXPECT_EQ(read_file(open_ / "m-pic.jpg"), "new jpeg");
    EXPECT_EQ(read_file(open_ / "cursor.json"), "[5,6,7,8]");
    EXPECT_EQ(names_in(open_), (std::set<std::string>{"m-pic.jpg", "cursor.json", ".package.sha256"}));
}

TEST_F(AnswerOpen, APackageWithoutMediaOrRecordPassesAndTheFolderIsMade) {
    write_package({{"notes", {{"t", 1.25}}}, {"media", "not an object"}});
    // voice.webm is on disk but left out of the entry, so audio must be null: the entry decides,
    // not the folder.
    register_answer(LocalState::ok, true, false);
    auto opened = open();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->at("audio").is_null());
    EXPECT_EQ(opened->at("media"), json::Value::object());
    // The media member is taken out even when it is no object, and a package without record
    // doesn't gain one.
    EXPECT_EQ(opened->at("package"), (json::Value{{"notes", {{"t", 1.25}}}}));
    EXPECT_TRUE(fs::is_directory(open_));
    EXPECT_EQ(open_log(), std::vector<std::string>{"media=0 ok"});
}

// Each row starts from an empty answer folder and no registry, arranges one failure and expects
// its code. Several rows keep a good package on disk to show that the registry state is judged
// before the file.
TEST_F(AnswerOpen, FailuresInTheirOrder) {
    struct Row {
        std::string name;
        std::function<void()> arrange;
        std::string code;
    };
    const json::Value fine{{"a", 1}};
    std::vector<Row> rows{
        {"no registry at all", [] {}, "answer:missing"},
        {"gone, though its files are there", [&] { write_package(fine); register_answer(LocalState::gone); },
         "answer:missing"},
        {"missing", [&] { write_package(fine); register_answer(LocalState::missing); }, "answer:missing"},
        {"no package among the files", [&] { write_package(fine); register_answer(LocalState::ok, false); },
         "answer:no_package"},
        {"package file not there", [&] { fs::remove(package_); register_answer(); }, "answer:missing"},
        {"package is a folder", [&] { fs::remove(package_); fs::create_directory(package_); register_answer(); },
         "answer:missing"},
        {"a JSON array", [&] { write_package(json::Value::array({1})); register_answer(); }, "answer:bad_package"},
        {"no JSON", [&] { ASSERT_TRUE(storage::atomic_write(package_, "{\"a\":")); register_answer(); },
         "answer:bad_package"},
        {"a repeated key", [&] { ASSERT_TRUE(storage::atomic_write(package_, R"({"a":1,"a":2})")); register_answer(); },
         "answer:bad_package"},
        {"one byte past 256 MiB",
         [&] {
             write_package(fine);
             // Growing the small file gives the size without the test having to write 256 MiB
             // itself.
             fs::resize_file(package_, kMaxPackageBytes + 1);
             register_answer();
         },
         "answer:bad_package"},
        {"open folder cannot be made",
         [&] {
             write_package(fine);
             // A plain file under the folder's name makes creating the folder fail.
             ASSERT_TRUE(storage::atomic_write(open_, "in the way"));
             register_answer();
         },
         "disk:io"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        fs::remove_all(item_, ec);
        fs::remove(store_ / "registry.json", ec);
        fs::create_directories(item_);
        row.arrange();
        // A failed open must leave the registry byte for byte as it was, including in the first
        // row, where there is none.
        const std::string registry_before = read_file(store_ / "registry.json");
        auto opened = open();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().code, row.code);
        EXPECT_EQ(opened.error().message, "");
        EXPECT_EQ(opened.error().http, 0);
        EXPECT_TRUE(opened.error().data.is_null());
        EXPECT_EQ(read_file(store_ / "registry.json"), registry_before);
        // In the disk:io row the planted file itself sits at this path; in the others a failure
        // must come before the folder is made.
        if (row.code != "disk:io") {
            EXPECT_FALSE(fs::exists(open_));
        }
    }
    // The log is not cleared between rows, so this one check covers all the failures above.
    EXPECT_TRUE(open_log().empty());
    auto without = fb_answer_open(nullptr, 72);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().code, "net:other");
}

}  // namespace
}  // namespace qn::fb
