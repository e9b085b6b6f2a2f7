// A version handed in for sending: the strict reading of the request, the
// checks in their order with their codes, the montage staging and the one
// job appended to the journal.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/json.h"
#include "fb/api/me.h"
#include "fb/frame.h"
#include "fb/parsed_json.h"
#include "fb/review_fixture.h"
#include "fb/store/cache.h"
#include "fb/store/journal.h"
#include "fb/store/store_files.h"
#include "fb/version_job.h"
#include "net/netlog.h"
#include "storage/atomic.h"
#include "storage/storage.h"

namespace qn::fb::send_version_test {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;

// A failed read comes back as an empty string, so a missing file and an empty one look the same to
// the callers.
std::string read(const fs::path& path) { return base::file_io::read_all(path).value_or(std::string()); }

// ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper: the
// calling test is marked failed but runs on.
void write(const fs::path& path, const std::string& bytes) { ASSERT_TRUE(storage::atomic_write(path, bytes)); }

using fb::testing::parsed;

TEST(SendVersionReading, StrictMembersAndTheirDefaults) {
    // The members stand without their outer braces so that every case below can append its own and
    // close the object. The negative link_id shows that the number is signed and not checked for
    // range here.
    const std::string base = R"("session":"s","link_id":-5,"title":"","kind":"video","files":[{"path":"/a","role":"video"}])";
    // The extra member "board" is not one the reader knows; it is passed over rather than refused.
    auto plain = SendVersion::from_json(parsed("{" + base + R"(,"board":1})"));
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->link_id, -5);
    EXPECT_FALSE(plain->thread_id);
    // A layout left out is held as a JSON null, unlike the empty optionals around it.
    EXPECT_TRUE(plain->layout.is_null());
    EXPECT_FALSE(plain->new_thread);
    EXPECT_FALSE(plain->source);
    EXPECT_FALSE(plain->prep);
    EXPECT_FALSE(plain->preset);
    EXPECT_EQ(plain->files.at(0).mime, "");

    // An explicit null counts as left out for these four members. That is not a general rule:
    // new_thread and a file's mime refuse null in the table below.
    auto nulls = SendVersion::from_json(parsed("{" + base + R"(,"thread_id":null,"prep":null,"source":null,"preset":null})"));
    ASSERT_TRUE(nulls) << nulls.error().message;
    EXPECT_FALSE(nulls->thread_id);
    EXPECT_FALSE(nulls->prep);

    // A preparation needs nothing but its kind. The snapshot then stays null and the duration 0.
    auto prep = SendVersion::from_json(parsed("{" + base + R"(,"prep":{"kind":"montage"}})"));
    ASSERT_TRUE(prep && prep->prep);
    EXPECT_TRUE(prep->prep->snapshot.is_null());
    EXPECT_EQ(prep->prep->dur, 0);

    // The exact text is compared, including the path in front of it: an error inside a list names
    // the element and member, as in files[0].mime. Numbers are not converted, so 12.0 is refused
    // although it is whole, and 9223372036854775808 is refused for being one above the largest
    // signed 64-bit value.
    for (const auto& [text, why] : std::vector<std::pair<std::string, std::string>>{
             {"[]", "invalid type: sequence, expected a map"},
             {R"({"session":"s","link_id":1,"title":"","kind":"video"})", "missing field `files`"},
             {"{" + base + R"(,"new_thread":null})", "new_thread: invalid type: null, expected a boolean"},
             {R"({"session":"s","link_id":12.0,"title":"","kind":"video","files":[]})",
              "link_id: invalid type: floating point `12.0`, expected i64"},
             {R"({"session":"s","link_id":9223372036854775808,"title":"","kind":"video","files":[]})",
              "link_id: invalid value: integer `9223372036854775808`, expected i64"},
             {R"({"session":"s","link_id":1,"title":"","kind":"video","files":[{"path":"/a"}]})",
              "files[0]: missing field `role`"},
             {R"({"session":"s","link_id":1,"title":"","kind":"video","files":[{"path":"/a","role":"video","mime":null}]})",
              "files[0].mime: invalid type: null, expected a string"},
             {R"({"session":"s","link_id":1,"title":"","kind":"video","files":{}})",
              "files: invalid type: map, expected a sequence"},
             {"{" + base + R"(,"prep":{"snapshot":{}}})", "prep: missing field `kind`"},
             {"{" + base + R"(,"thread_id":1.5})", "thread_id: invalid type: floating point `1.5`, expected i64"},
         }) {
        auto read = SendVersion::from_json(parsed(text));
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message, why) << text;
    }
}

// Null is read more loosely here than in SendVersion: for share_effect_settings it means false,
// where new_thread answers null with an error.
TEST(SendAnswerReading, NullSettingsIsFalseAndAFractionIsRefused) {
    auto read = SendAnswer::from_json(parsed(R"({"version_id":3,"thread_id":4,"files":[],"share_effect_settings":null})"));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_FALSE(read->share_effect_settings);
    EXPECT_FALSE(read->addition);
    // Whole numbers are required in this reading too: 2.5 fails the entire answer instead of being
    // rounded or dropped.
    EXPECT_FALSE(SendAnswer::from_json(parsed(R"({"version_id":3,"thread_id":4,"files":[],"addition":2.5})")));
}

TEST(VersionRules, PresetsKindsAndLimits) {
    // No preset and an empty one both mean standard. Other texts must match exactly, so a capital
    // letter or a leading space gives no preset at all.
    EXPECT_EQ(parse_preset(std::nullopt), Preset::standard);
    EXPECT_EQ(parse_preset(std::string()), Preset::standard);
    EXPECT_EQ(parse_preset(std::string("standard")), Preset::standard);
    EXPECT_EQ(parse_preset(std::string("high")), Preset::high);
    EXPECT_FALSE(parse_preset(std::string("High")));
    EXPECT_FALSE(parse_preset(std::string(" high")));

    // Builds roles from texts. A text such as "Video" also yields a role, just not the one for
    // video, which is how the letter-case checks below work.
    auto roles = [](std::vector<std::string> texts) {
        std::vector<SendRole> out;
        for (const auto& t : texts) out.push_back(send_role_of(t));
        return out;
    };
    // A video takes exactly one file of the video role: a second one or another letter case is
    // refused.
    EXPECT_TRUE(check_kind_files("video", roles({"video"})));
    EXPECT_FALSE(check_kind_files("video", roles({"video", "video"})));
    EXPECT_FALSE(check_kind_files("video", roles({"Video"})));
    // Images need at least one file and accept no other role among them, while a frame may mix
    // image and frame_full. How frames group together is checked apart, by frame_files_ok.
    EXPECT_TRUE(check_kind_files("images", roles({"image", "image"})));
    EXPECT_FALSE(check_kind_files("images", roles({"image", "frame_full"})));
    EXPECT_FALSE(check_kind_files("images", roles({})));
    EXPECT_TRUE(check_kind_files("frame", roles({"image", "frame_full"})));
    // A kind the rules do not know is refused whatever files come with it.
    EXPECT_FALSE(check_kind_files("canvas", roles({"image"})));

    Limits limits;
    limits.video_bytes = 100;
    limits.video_bytes_high = 200;
    // 150 bytes lies between the two ceilings of 100 and 200, so the preset alone decides whether
    // this file passes.
    const std::vector<std::pair<std::uint64_t, SendRole>> video{{150, send_role_of("video")}};
    // The result is the breach, not the approval: an empty optional means that every file fits.
    auto breach = check_file_limits(video, limits, Preset::standard);
    ASSERT_TRUE(breach);
    EXPECT_EQ(breach->code, "too_large");
    EXPECT_EQ(breach->limit, 100u);
    EXPECT_EQ(breach->measured, 150u);
    EXPECT_FALSE(check_file_limits(video, limits, Preset::high));
    // Another letter case has no limit at all.
    EXPECT_FALSE(check_file_limits({{1000, send_role_of("Video")}}, limits, Preset::standard));
    EXPECT_FALSE(check_file_limits({}, limits, Preset::standard));
}

TEST(VersionRules, FrameGroups) {
    // The last two arguments are the group and the item. The mime stays empty.
    auto file = [](std::string role, std::optional<std::string> group, std::optional<std::string> item) {
        return SendFile{"/x", std::move(role), "", std::move(group), std::move(item)};
    };
    // A valid group has one full frame whose item equals its group. Images may join it with or
    // without an item of their own.
    EXPECT_TRUE(frame_files_ok({file("frame_full", "g", "g"), file("image", "g", {}), file("image", "g", "i")}));
    // Several groups may be sent together as long as each brings its own full frame.
    EXPECT_TRUE(frame_files_ok({file("frame_full", "g", "g"), file("frame_full", "h", "h")}));
    EXPECT_FALSE(frame_files_ok({}));
    // Two full frames in one group, an item that differs from its group, and an image whose group
    // "h" has no full frame are each refused.
    EXPECT_FALSE(frame_files_ok({file("frame_full", "g", "g"), file("frame_full", "g", "g")}));
    EXPECT_FALSE(frame_files_ok({file("frame_full", "g", "other")}));
    EXPECT_FALSE(frame_files_ok({file("frame_full", "g", "g"), file("image", "h", {})}));
    // Here the item does equal the group, yet an empty group name is not accepted.
    EXPECT_FALSE(frame_files_ok({file("frame_full", "", "")}));
    EXPECT_FALSE(frame_files_ok({file("video", "g", "g")}));
}

// Gives every test a storage root with its export folder path, one video, three images and an
// empty journal, all below the base fixture's temporary folder. Tests take the valid request from
// video_request, change some members and pass it through send.
class VersionJob : public fb::testing::StoreTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because all the paths below are built on its dir_.
        StoreTest::SetUp();
        root_ = dir_ / "root";
        export_ = root_ / "files" / "_export";
        settings_ = dir_ / "settings";
        // Points the settings lookup into the test's folder, so the storage root saved next is
        // kept there. EveryCodeInItsOrder takes the root away again by removing config.json from
        // this folder.
        env_.settings_dir = [this] { return std::optional<fs::path>(settings_); };
        ASSERT_TRUE(storage::save_storage_root(env_, root_.string()));
        video_ = dir_ / "clip.mp4";
        // The sizes equal the ceilings in set_limits: 1,000 bytes for the video and 50 for an
        // image. Untouched files therefore pass exactly at the edge, and one more byte is enough
        // to fail.
        write(video_, std::string(1000, 'v'));
        for (int k = 0; k < 3; ++k) {
            images_.push_back(dir_ / ("shot" + std::to_string(k) + ".png"));
            write(images_.back(), std::string(50, 'i'));
        }
        // An empty journal is saved up front so that there are bytes on disk to compare after a
        // refused send.
        ASSERT_TRUE(save_journal(store_, Journal{}));
        journal_before_ = read(store_ / "journal.json");
    }

    // Videos up to 1,000 bytes, images up to 50, at most `images_max` of them.
    void set_limits(std::uint64_t images_max) {
        Limits limits;
        limits.video_bytes = 1000;
        limits.image_bytes = 50;
        limits.images_max = images_max;
        Me me;
        me.code = "c";
        me.limits = limits;
        Cache cache;
        // The limits are not an argument of the send. They reach it through the cache in the
        // store, which holds the account answer as parsed JSON; that is why the struct is written
        // out and parsed again.
        cache.me = parsed(json::write(ser_me(me)));
        ASSERT_TRUE(save_cache(store_, cache));
    }

    // Gives just the two required members. With the mime left out, the job has to find it by
    // itself, as AValidVersionAppendsOneJob checks for clip.mp4.
    static json::Value file(const fs::path& path, std::string role) {
        return json::Value{{"path", path.string()}, {"role", std::move(role)}};
    }

    // A request that passes every check as it stands, so a refusal in a test comes from what that
    // test changed.
    json::Value video_request() const {
        return json::Value{{"session", "sess-1"}, {"link_id", 7}, {"title", "Ролик"}, {"kind", "video"},
                           {"files", json::Value::array({file(video_, "video")})}};
    }

    // Runs the strict reader and then the job builder. A null state stands for a store that is not
    // open.
    FbResult<std::string> send(const json::Value& request, const FbState* state) {
        auto req = SendVersion::from_json(request);
        EXPECT_TRUE(req) << req.error().message;
        // The EXPECT above has already failed the test at this point. This code is one that no
        // test expects, so an unreadable request cannot pass for one of the real refusals.
        if (!req) return std::unexpected(fb_error("unreadable"));
        return build_version_job(state, env_, std::move(*req));
    }
    FbResult<std::string> send(const json::Value& request) { return send(request, &*state_); }

    // With an error code the iterator does not throw on a missing folder but starts at its end. A
    // "tmp" that was not created therefore counts as empty.
    std::vector<fs::path> tmp_entries() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(store_ / "tmp", ec)) out.push_back(entry.path());
        return out;
    }

    fs::path root_, export_, settings_, video_;
    std::vector<fs::path> images_;
    storage::StorageEnv env_;
    // The empty journal's bytes from set-up. A refused send must leave the file equal to them,
    // byte for byte.
    std::string journal_before_;
};

// Many rows break two rules at once, and the expected code then tells which check runs first.
// Moving a check in the builder changes the answer of such a row even if both checks still work.
TEST_F(VersionJob, EveryCodeInItsOrder) {
    // A maximum of two makes the three images below one too many.
    set_limits(2);
    write(export_ / "render.mp4", "r");
    const fs::path missing = dir_ / "gone.mp4";

    struct Row {
        std::string name;
        std::function<void(json::Value&)> change;
        std::string code;
        // Compared for every row, so a row that leaves it out also states that its refusal carries
        // no data.
        json::Value data = nullptr;
        bool no_state = false;
    };
    // The closure keeps its own copy of the key and value, since the rows are built first and
    // applied later in the loop. Assigning through the key adds a member or replaces it.
    auto with = [](std::string key, json::Value value) {
        return [key = std::move(key), value = std::move(value)](json::Value& r) { r[key] = value; };
    };
    auto both = [](auto one, auto two) { return [one, two](json::Value& r) { one(r); two(r); }; };
    // The snapshot names an export file that exists, so the montage row fails for want of a
    // storage root and not for want of the file.
    const json::Value montage{{"kind", "montage"}, {"snapshot", {{"src", (export_ / "render.mp4").string()}}}};
    const json::Value three_images = json::Value::array({file(images_[0], "image"), file(images_[1], "image"),
                                                         file(images_[2], "image")});
    // Writes the 51 bytes when called, so the row must call it from inside its change. Called
    // while the table is being built, its file would be overwritten by the loop's refill.
    auto big_image = [&] {
        write(images_[0], std::string(51, 'i'));
        return json::Value::array({file(images_[0], "image")});
    };
    // Holds a space, a tab and the ideographic space U+3000: the blank check has to cover Unicode
    // white space and not just ASCII.
    const std::string blank_session = " \t\u3000";

    // The layout is measured as written JSON: 65,535 letters plus two quotes make 65,537 bytes,
    // one over what LimitsAndLayoutAtTheirEdgesPass accepts. An empty file list is allowed only
    // beside a preparation, and for the frame kind not even then.
    std::vector<Row> rows{
        {"no store before everything", with("session", blank_session), "net:other", nullptr, true},
        {"montage without a storage root before a blank session",
         both(with("prep", montage), with("session", blank_session)), "prep:failed"},
        {"unknown preparation kind before a blank session",
         both(with("prep", {{"kind", "render"}}), with("session", blank_session)), "bad_request"},
        {"no files and no preparation", with("files", json::Value::array()), "bad_request"},
        {"blank session before a missing file",
         both(with("session", blank_session), with("files", json::Value::array({file(missing, "video")}))),
         "bad_request"},
        {"transcode input missing before a long layout",
         both(with("prep", {{"kind", "transcode"}, {"snapshot", {{"input", missing.string()}}}}),
              with("layout", std::string(70000, 'x'))),
         "local:changed"},
        {"transcode input that is a folder", with("prep", {{"kind", "transcode"}, {"snapshot", {{"input", dir_.string()}}}}),
         "local:changed"},
        {"layout of 65,537 bytes before a missing file",
         both(with("layout", std::string(65535, 'x')), with("files", json::Value::array({file(missing, "video")}))),
         "layout_too_large"},
        {"frame rules before a missing file",
         both(with("kind", "frame"), with("files", json::Value::array({file(missing, "frame_full")}))), "frames:bad"},
        {"frame kind with a preparation and no files",
         both(with("kind", "frame"), with("prep", {{"kind", ""}})), "frames:bad"},
        {"missing file before a bad preset",
         both(with("preset", "High"), with("files", json::Value::array({file(missing, "video")}))), "local:changed"},
        {"a folder as a file", with("files", json::Value::array({file(dir_, "video")})), "local:changed"},
        {"bad preset before a kind mismatch",
         both(with("preset", " standard"), with("files", json::Value::array({file(video_, "Video")}))),
         "bad_request"},
        {"two videos", with("files", json::Value::array({file(video_, "video"), file(video_, "video")})),
         "kind_mismatch"},
        {"kind mismatch before the limits", with("files", three_images), "kind_mismatch"},
        {"image count before image size", both(with("kind", "images"), [&](json::Value& r) {
             // The third image is also far over its 50 bytes, but the count is checked first. In
             // this refusal limit_bytes and size_bytes carry numbers of images, 2 allowed and 3
             // sent, not bytes.
             write(images_[2], std::string(500, 'i'));
             r["files"] = three_images;
         }),
         "too_many_images", {{"limit_bytes", 2}, {"size_bytes", 3}}},
        {"an image one byte over", both(with("kind", "images"), [&](json::Value& r) { r["files"] = big_image(); }),
         "too_large", {{"limit_bytes", 50}, {"size_bytes", 51}}},
        {"a video one byte over", [&](json::Value&) { write(video_, std::string(1001, 'v')); }, "too_large",
         {{"limit_bytes", 1000}, {"size_bytes", 1001}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows rewrite these files with other sizes, so each pass starts by restoring them.
        // Without that, a large file would leak into the next row.
        write(video_, std::string(1000, 'v'));
        for (const auto& image : images_) write(image, std::string(50, 'i'));
        // Without config.json no storage root is known, which is the state this one row needs. The
        // root is saved again straight after the send, before any assertion can leave the loop.
        if (row.code == "prep:failed") fs::remove(settings_ / "config.json");
        json::Value request = video_request();
        row.change(request);
        auto sent = send(request, row.no_state ? nullptr : &*state_);
        if (row.code == "prep:failed") {
            ASSERT_TRUE(storage::save_storage_root(env_, root_.string()));
        }
        // The streamed value is evaluated only when the assertion fails, which is exactly when the
        // result holds one.
        ASSERT_FALSE(sent) << *sent;
        EXPECT_EQ(sent.error().code, row.code);
        EXPECT_EQ(sent.error().data, row.data);
        // These refusals speak through their code and data alone: the HTTP status stays 0 and the
        // text empty.
        EXPECT_EQ(sent.error().http, 0);
        EXPECT_EQ(sent.error().message, "");
        // A refusal must leave no trace: the journal is unchanged and nothing remains in "tmp",
        // whichever check stopped the send.
        EXPECT_EQ(read(store_ / "journal.json"), journal_before_);
        EXPECT_TRUE(tmp_entries().empty());
    }
}

TEST_F(VersionJob, LimitsAndLayoutAtTheirEdgesPass) {
    // Three images are now exactly the maximum, and each is exactly 50 bytes long.
    set_limits(3);
    json::Value video = video_request();
    video["layout"] = std::string(65534, 'x');  // 65,536 bytes with its quotes
    EXPECT_TRUE(send(video));
    json::Value images = video_request();
    images["kind"] = "images";
    images["files"] = json::Value::array({file(images_[0], "image"), file(images_[1], "image"), file(images_[2], "image")});
    EXPECT_TRUE(send(images));
    // Both sends go into the same journal, so two jobs prove that the second was added to the
    // first.
    auto journal = load_journal(store_);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->ups.size(), 2u);
}

TEST_F(VersionJob, AValidVersionAppendsOneJob) {
    Journal before;
    // A job already in the journal shows that the new one goes behind it and does not replace it.
    before.ups.push_back(new_up_job("answer", 5));
    ASSERT_TRUE(save_journal(store_, before));
    json::Value request = video_request();
    // Thread 0 and an empty source both count as not given. Because no thread remains, the wish
    // for a new one is kept in the job.
    request["thread_id"] = 0;
    request["new_thread"] = true;
    request["source"] = "";
    request["preset"] = "high";
    request["layout"] = {{"b", 1}, {"a", {1, 2}}};

    auto sent = send(request);
    ASSERT_TRUE(sent) << sent.error().code;
    auto journal = load_journal(store_);
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->ups.size(), 2u);
    EXPECT_EQ(journal->ups[0].id, before.ups[0].id);
    const UpJob& job = journal->ups[1];
    // The text returned by the send is the job's id, and the same text fills idem.
    EXPECT_EQ(job.id, *sent);
    EXPECT_EQ(job.idem, *sent);
    EXPECT_EQ(job.kind, "version");
    EXPECT_EQ(job.session, "sess-1");
    EXPECT_EQ(job.link_id, 7);
    EXPECT_EQ(job.title, "Ролик");
    EXPECT_EQ(job.thread_kind, "video");
    EXPECT_EQ(job.fails, 0u);
    EXPECT_FALSE(job.stuck);
    EXPECT_FALSE(job.committed);
    EXPECT_FALSE(job.thread_id);
    EXPECT_TRUE(job.new_thread);
    EXPECT_FALSE(job.source);
    EXPECT_EQ(job.preset, "high");
    EXPECT_EQ(job.layout, request["layout"]);
    EXPECT_FALSE(job.prep);
    ASSERT_EQ(job.files.size(), 1u);
    EXPECT_EQ(job.files[0].path, video_.string());
    EXPECT_EQ(job.files[0].name, "clip.mp4");
    // The request named no type, so this one was worked out for the .mp4 file.
    EXPECT_EQ(job.files[0].mime, "video/mp4");
    EXPECT_EQ(job.files[0].size, 1000u);
    // SHA-256 has 256 bits, which makes 64 hexadecimal digits.
    EXPECT_EQ(job.files[0].sha256.size(), 64u);
    EXPECT_GT(job.created_at, 0);

    // A thread of its own overrides the wish for a new one.
    request["thread_id"] = 12;
    // The request still asks for a new thread, so the cleared flag below comes from thread 12
    // being set.
    ASSERT_TRUE(send(request));
    journal = load_journal(store_);
    EXPECT_EQ(journal->ups.back().thread_id, 12);
    EXPECT_FALSE(journal->ups.back().new_thread);
}

TEST_F(VersionJob, AJournalThatCannotBeWrittenIsDiskIo) {
    // The regular file has to go first, since a folder cannot be created under a path that is a
    // file.
    fs::remove(store_ / "journal.json");
    // A folder in the journal's place makes the save fail. Its subfolder is checked at the end, to
    // show that the failed send did not clear the way by deleting it.
    fs::create_directories(store_ / "journal.json" / "in-the-way");
    auto sent = send(video_request());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, "disk:io");
    EXPECT_TRUE(fs::is_directory(store_ / "journal.json" / "in-the-way"));
}

TEST_F(VersionJob, AMontageIsStagedAndItsAssetsRecorded) {
    write(export_ / "render.mp4", "rendered");
    // Lies in the export folder too, but the snapshot does not mention it, so it must not be
    // staged.
    write(export_ / "other.mp4", "unused");
    json::Value request = video_request();
    request["files"] = json::Value::array();
    // Holds three things the builder must change or leave: a negative duration, raised to 0; an
    // "assets" value from the caller, replaced by the staging folder; and a clip outside the
    // export folder, kept as it is.
    request["prep"] = {{"kind", "montage"},
                       {"dur", -3},
                       {"snapshot",
                        {{"assets", "/home/someone"}, {"clips", {(export_ / "render.mp4").string(), "elsewhere.mp4"}}}}};
    auto sent = send(request);
    ASSERT_TRUE(sent) << sent.error().code;
    auto journal = load_journal(store_);
    ASSERT_TRUE(journal && journal->ups.size() == 1);
    const UpJob& job = journal->ups[0];
    ASSERT_TRUE(job.prep);
    EXPECT_EQ(job.prep->kind, "montage");
    EXPECT_EQ(job.prep->dur, 0);
    EXPECT_FALSE(job.prep->done);
    // The render's target is named after the job: its id plus ".mp4", directly in "tmp".
    EXPECT_EQ(job.prep->out, (store_ / "tmp" / (*sent + ".mp4")).string());
    // Staging creates a folder in "tmp" whose name begins with "a-", and the snapshot's path is
    // rewritten to the file inside it. The job thus no longer refers to the export folder for that
    // clip.
    const std::string assets = job.prep->snapshot.at("assets").get<std::string>();
    EXPECT_EQ(fs::path(assets).parent_path(), store_ / "tmp");
    EXPECT_EQ(fs::path(assets).filename().string().substr(0, 2), "a-");
    EXPECT_EQ(job.prep->snapshot.at("clips")[0], (fs::path(assets) / "render.mp4").string());
    EXPECT_EQ(job.prep->snapshot.at("clips")[1], "elsewhere.mp4");
    EXPECT_EQ(read(fs::path(assets) / "render.mp4"), "rendered");
    EXPECT_FALSE(fs::exists(fs::path(assets) / "other.mp4"));
}

TEST_F(VersionJob, AMontageThatStagesNothingGetsNoAssets) {
    json::Value request = video_request();
    request["files"] = json::Value::array();
    // An absolute path outside the export folder is not staged. No folder is made for it, and the
    // snapshot gains no "assets" member.
    request["prep"] = {{"kind", "montage"}, {"snapshot", {{"clips", {"/elsewhere/a.mp4"}}}}};
    ASSERT_TRUE(send(request));
    auto journal = load_journal(store_);
    EXPECT_FALSE(journal->ups.at(0).prep->snapshot.contains("assets"));
    EXPECT_TRUE(tmp_entries().empty());
}

// Staging comes before several other checks, so a later refusal finds files already in "tmp". Each
// row fails in a different way and expects that folder to be empty again.
TEST_F(VersionJob, FailuresAfterStagingRemoveTheStagingFolder) {
    write(export_ / "render.mp4", "rendered");
    const std::string staged = (export_ / "render.mp4").string();
    struct Row {
        std::string name;
        json::Value snapshot;
        std::string session;
        std::string code;
        std::string netlog_why = {};  // after the network journal's fixed words
    };
    // The climbing text starts with the export folder but leads out of it: two steps up from
    // files/_export is the root, so it ends at root/x. The caller sees prep:failed for this and
    // for the absent file alike; the finer reason goes to the network journal.
    for (const Row& row : std::vector<Row>{
             {"a blank session after staging", {{"clip", staged}}, " ", "bad_request"},
             {"a snapshot that is an array", json::Value::array({staged}), "sess", "bad_request"},
             {"a snapshot that is a text", staged, "sess", "bad_request"},
             {"a text climbing out of the export folder", {{"clip", (export_ / ".." / ".." / "x").string()}}, "sess",
              "prep:failed", "bad_request"},
             {"an export entry that is not there", {{"clip", (export_ / "gone.mp4").string()}}, "sess",
              "prep:failed", "asset"},
         }) {
        SCOPED_TRACE(row.name);
        json::Value request = video_request();
        // A single space in the first row is blank, so that send is refused by the session check,
        // after the clip was staged.
        request["session"] = row.session;
        request["files"] = json::Value::array();
        request["prep"] = {{"kind", "montage"}, {"snapshot", row.snapshot}};
        auto sent = send(request);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().code, row.code);
        EXPECT_TRUE(tmp_entries().empty());
        EXPECT_EQ(read(store_ / "journal.json"), journal_before_);
        if (!row.netlog_why.empty()) {
            // Asks for the newest line only, and compares just its end, since the reason is the
            // last thing in it.
            const auto lines = net::netlog_tail(1);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].ends_with("фидбэк: снимок монтажа не закреплён: " + row.netlog_why)) << lines[0];
        }
    }
}

}  // namespace
}  // namespace qn::fb::send_version_test
