// Support files: the download through the service call with its rate-limit
// waits, limits, silence bound and progress events; the bounded cache; the
// preview and the save; the small rules beside them.
#include "support/support_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/file_io.h"
#include "common/temp_folder.h"
#include "net/sha256.h"
#include "support/support_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace support = qn::support;
using qn::base::json::Value;
using qn::fakes::Answer;
using qn::fakes::FileRoute;

// The signature is 8 bytes, so the whole sample is 208 bytes, the size the preview tests expect.
// The rest is filler: the type is recognised from the leading bytes alone.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(200, 'p');
const std::string kJpeg = "\xFF\xD8\xFF\xE0" + std::string(100, 'j');
const std::string kSvg = R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)";

// Gives each test its own temporary data folder on top of the base fixture's double, key and
// recorded events, so cached files can't pass from one test to another.
class SupportFiles : public support::testing::SupportTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it creates the double and installs hooks without a
        // data folder; the hooks call below then replaces them once data_ is known.
        SupportTest::SetUp();
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and the same string then holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "qn-supfiles-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        data_ = pattern;
        hooks({});
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the tear-down, so
        // the base class still gets to reset the hooks and the double.
        fs::remove_all(data_, ec);
        SupportTest::TearDown();
    }
    // Sets the data folder over whatever the caller passed, then lets install_hooks add the key
    // and the event recorder. A custom wait or chunk_timeout in `more` survives. A test that wants
    // no data folder must call install_hooks itself.
    void hooks(support::SupportHooks more) {
        more.local_data_dir = [this] { return std::optional<fs::path>(data_); };
        install_hooks(std::move(more));
    }
    fs::path cache() const { return data_ / "support_files"; }
    // Works out the file name from the digest directly instead of asking support_file_cache_name,
    // so a change in the naming rule shows up as a failing test.
    fs::path cached_file(const std::string& id) const { return cache() / (qn::net::sha256_text(id) + ".bin"); }

    // The fetch's outcome: "cached|<bytes>", "fresh|<bytes>" or the error.
    static std::string fetch(const std::string& id, std::uint64_t limit, bool progress = false) {
        // The sink assigns and doesn't append, so the result is right only if the file arrives in
        // one call. The view is copied because it is read after the fetch has returned. The
        // fetch's own boolean result tells a cache hit from a download.
        std::string got;
        auto r = support::support_file_fetch(id, limit, progress, [&](std::string_view bytes, bool) {
            got = bytes;
            return qn::base::Result<void>{};
        });
        if (!r) return r.error().message;
        return (*r ? "cached|" : "fresh|") + got;
    }
    // Picks the progress events out of everything recorded since the test began. The list only
    // grows, so a test that fetches twice has to remember the earlier size.
    std::vector<Value> progress_events() {
        std::vector<Value> out;
        for (const auto& e : events()) {
            const std::string prefix = "support-file-progress ";
            // The fixture stores an event as its name, one space and the payload; with the space
            // in the prefix, what remains is exactly the JSON.
            if (e.starts_with(prefix)) out.push_back(Value::parse(e.substr(prefix.size())));
        }
        return out;
    }

    fs::path data_;
};

TEST_F(SupportFiles, DownloadsByIdWithTheKeyAndCachesTheFile) {
    double_->put_file("42", FileRoute("file bytes"));
    double_->put_file("a 1", FileRoute("other bytes"));
    EXPECT_EQ(fetch("42", 100), "fresh|file bytes");
    EXPECT_EQ(fetch("a 1", 100), "fresh|other bytes");
    const auto sent = bodies(qn::fakes::kSupportAttachmentPath);
    ASSERT_EQ(sent.size(), 2u);
    // The id "42" is sent as the number 42, while "a 1" below stays a string because it is not
    // wholly an integer.
    EXPECT_EQ(sent[0], (Value{{"license_key", support::testing::kKey}, {"attachment_id", 42}}));
    EXPECT_EQ(sent[1]["attachment_id"], "a 1");
    EXPECT_EQ(qn::base::file_io::read_all(cached_file("42")).value_or(""), "file bytes");

    // A hit needs no key, makes no request and sends no event, whatever the limit.
    set_key(std::nullopt);
    // The file is 10 bytes and the limit 3, so this passes only because a hit is served before the
    // limit and the key are looked at.
    EXPECT_EQ(fetch("42", 3, true), "cached|file bytes");
    EXPECT_EQ(bodies(qn::fakes::kSupportAttachmentPath).size(), 2u);
    EXPECT_TRUE(progress_events().empty());
    // The same missing key does stop an id that isn't cached.
    EXPECT_EQ(fetch("43", 100), "support:no_key");
}

TEST_F(SupportFiles, TheIdTravelsAsAnIntegerOnlyWhenAllOfItIsOne) {
    struct Case {
        std::string id;
        Value json;
    };
    // The integer must fit a signed 64-bit value: 9223372036854775807 becomes a number, and one
    // more stays a string instead of overflowing. A plus sign or leading zeros are dropped by the
    // conversion, while a leading space or a second sign keeps the text as it is.
    const Case cases[] = {
        {"123", 123},
        {"+5", 5},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", 9'223'372'036'854'775'807},
        {"9223372036854775808", "9223372036854775808"},
        {"12a", "12a"},
        {" 12", " 12"},
        {"+-1", "+-1"},
        {"+", "+"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(support::support_attachment_id_json(c.id), c.json) << c.id;
}

TEST_F(SupportFiles, RetryAfterReadsWholeSecondsWithinItsBounds) {
    struct Case {
        std::optional<std::string> header;
        long long seconds;
    };
    // A whole number is clamped to 1 to 300 seconds, so "0" gives 1 and "600" gives 300. Whatever
    // can't be read as one falls back to 30, including a date, a negative number and a number too
    // large to hold, which does not become 300. Spaces and tabs around the digits are ignored.
    const Case cases[] = {
        {"+5", 5},     {" 7\t", 7},    {"0", 1},   {"600", 300}, {"300", 300},
        {std::nullopt, 30},            {"", 30},   {"  ", 30},   {"-1", 30},
        {"+", 30},     {"1.5", 30},    {"1e3", 30}, {"99999999999999999999999", 30},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 30},      {"5\x01", 30},
    };
    for (const Case& c : cases) EXPECT_EQ(support::support_retry_after(c.header).count(), c.seconds) << c.header.value_or("(none)");
}

TEST_F(SupportFiles, ThreeRateLimitWaitsAndTheFourthIsAnError) {
    auto limited = [](std::optional<std::string> retry_after) {
        Answer a(429, "{}");
        if (retry_after) a.headers.emplace_back("Retry-After", *retry_after);
        return a;
    };
    double_->put_file("7", FileRoute("seven"));
    // Scripted answers are used up one per request before the stored file is served. Four refusals
    // are therefore needed to get past the three allowed waits.
    double_->script(qn::fakes::kSupportAttachmentPath,
                    {limited("+5"), limited("Wed, 21 Oct 2015 07:28:00 GMT"), limited("0"), limited(std::nullopt)});
    EXPECT_EQ(fetch("7", 100), "http:429");
    // "+5" is read as 5, the date falls back to 30 and "0" is raised to 1. The fourth refusal ends
    // the fetch, so it adds no wait.
    EXPECT_EQ(waits(), (std::vector<long long>{5, 30, 1}));
    EXPECT_EQ(bodies(qn::fakes::kSupportAttachmentPath).size(), 4u);
    std::vector<std::string> announced;
    for (const auto& line : journal_texts()) {
        // Only the waiting lines contain this fragment, so the list also shows that the fourth
        // refusal is not announced as a wait.
        if (line.find(": 429, ") != std::string::npos) announced.push_back(line);
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"файл поддержки: 429, ждём 5 с", "файл поддержки: 429, ждём 30 с",
                                                   "файл поддержки: 429, ждём 1 с"}));

    // One refusal and then the stored file: the count of waits starts again with each fetch. The
    // recorded waits are never cleared, so the expected list below still begins with the earlier
    // three.
    double_->script(qn::fakes::kSupportAttachmentPath, {limited(std::nullopt)});
    EXPECT_EQ(fetch("7", 100), "fresh|seven");
    EXPECT_EQ(waits(), (std::vector<long long>{5, 30, 1, 30}));
}

TEST_F(SupportFiles, AWaitCutShortByTheEndOfTheProgramGivesUp) {
    support::SupportHooks stopping;
    // Returning false stands for a wait that was interrupted. The fixture installs its own
    // recording wait only when none is given, so this one stays in place.
    stopping.wait = [](std::chrono::seconds) { return false; };
    hooks(std::move(stopping));
    double_->put_file("7", FileRoute("seven"));
    double_->script(qn::fakes::kSupportAttachmentPath, {Answer(429, "{}")});
    // The 429 itself is reported and no second request follows, even though the double would have
    // served the file next.
    EXPECT_EQ(fetch("7", 100), "http:429");
    EXPECT_EQ(bodies(qn::fakes::kSupportAttachmentPath).size(), 1u);
}

TEST_F(SupportFiles, RefusalsAndTheGoneEntry) {
    struct Case {
        Answer answer;
        std::string expected;
        bool gone_entry;
    };
    // Both 404 and 410 mean the file is gone and leave a failed log entry; the other refusals
    // return their error without that entry.
    const Case cases[] = {
        {Answer(410, ""), "support:file_gone", true},
        {Answer(404, ""), "support:file_gone", true},
        {Answer(400, ""), "support:too_long", false},
        {Answer(413, ""), "support:too_long", false},
        {Answer(500, ""), "http:500", false},
    };
    for (const Case& c : cases) {
        (void)support::actionlog_clear();
        double_->script(qn::fakes::kSupportAttachmentPath, {c.answer});
        EXPECT_EQ(fetch("file-1.png", 100), c.expected) << c.answer.status;
        EXPECT_EQ(logged("support.file.gone"),
                  c.gone_entry ? std::vector<std::string>{"id=file-1.png bytes=0 failed"} : std::vector<std::string>{})
            << c.answer.status;
    }
    // The cache folder may be absent or empty; either way no refusal has left a file behind.
    EXPECT_FALSE(fs::exists(cache()) && !fs::is_empty(cache()));
    // An unknown id: the double's own 410.
    (void)support::actionlog_clear();
    // The slash and the space make this id unfit for the log, so the entry below carries only the
    // byte count and the result.
    EXPECT_EQ(fetch("no/such id", 100), "support:file_gone");
    EXPECT_EQ(logged("support.file.gone"), std::vector<std::string>{"bytes=0 failed"});
}

TEST_F(SupportFiles, TheLimitHoldsForAnnouncedAndReceivedBodies) {
    const std::string body(1000, 'b');
    FileRoute announced_only(body);
    announced_only.stall_after = 0;  // nothing is sent: reading on would stall
    double_->put_file("big", announced_only);
    FileRoute chunked(body);
    chunked.chunked = true;
    double_->put_file("chunked", chunked);
    double_->put_file("exact", FileRoute(body));
    // The announced length of 1000 is over 999, so the refusal must come from the header alone. If
    // the code waited for the body, this would end as a timeout.
    EXPECT_EQ(fetch("big", 999), "support:file_big");
    // A chunked body announces no length, so the limit can only be enforced by counting the bytes
    // as they arrive.
    EXPECT_EQ(fetch("chunked", 999), "support:file_big");
    EXPECT_EQ(fetch("exact", 1000), "fresh|" + body);
    // The route refused at 999 passes at 1000: the limit is inclusive, and the earlier refusal
    // left nothing in the cache, since the result is "fresh".
    EXPECT_EQ(fetch("chunked", 1000), "fresh|" + body);
    EXPECT_FALSE(fs::exists(cached_file("big")));
}

TEST_F(SupportFiles, SilenceInsideTheBodyAndABrokenBody) {
    support::SupportHooks quick;
    // Shortens the allowed silence so that the stalled download fails after about 300 ms and the
    // test stays quick.
    quick.chunk_timeout = std::chrono::milliseconds(300);
    hooks(std::move(quick));
    FileRoute stalled(std::string(100'000, 's'));
    stalled.stall_after = 40'000;
    double_->put_file("stalled", stalled);
    FileRoute cut(std::string(100'000, 'c'));
    cut.cut_after = 40'000;
    double_->put_file("cut", cut);
    // Both bodies stop after 40,000 of 100,000 bytes, but silence and a broken transfer are
    // reported as different errors. The limit is far above the size, so it plays no part.
    EXPECT_EQ(fetch("stalled", 1'000'000), "net:timeout");
    EXPECT_EQ(fetch("cut", 1'000'000), "net:other");
    // A partial body must never reach the cache, or later fetches would serve the truncated file
    // as a hit.
    EXPECT_FALSE(fs::exists(cached_file("stalled")));
    EXPECT_FALSE(fs::exists(cached_file("cut")));
}

TEST_F(SupportFiles, ProgressEventsEveryQuarterMebibyteAndAtTheEnd) {
    const std::string three(3 * 1024 * 1024, 'x');
    double_->put_file("announced", FileRoute(three));
    FileRoute unannounced(three);
    unannounced.chunked = true;
    double_->put_file("unannounced", unannounced);
    for (const std::string id : {"announced", "unannounced"}) {
        // Events from the first id are still in the list, so the second pass takes only what was
        // added after this point.
        const std::size_t before = progress_events().size();
        ASSERT_EQ(fetch(id, 10'000'000, true), "fresh|" + three);
        const auto all = progress_events();
        const std::vector<Value> mine(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        ASSERT_GE(mine.size(), 2u) << id;
        // Without an announced length the total is 0 until the download ends; the last event then
        // gives the real size in both cases.
        const std::uint64_t announced = id == "announced" ? three.size() : 0;
        std::uint64_t last = 0;
        // The last event is left out because it may follow the previous one by less than a quarter
        // mebibyte; it is checked on its own below.
        for (std::size_t i = 0; i + 1 < mine.size(); ++i) {
            EXPECT_EQ(mine[i]["id"], id);
            EXPECT_GE(mine[i]["done"].get<std::uint64_t>(), last + 262'144) << id << " " << i;
            EXPECT_EQ(mine[i]["total"].get<std::uint64_t>(), announced) << id << " " << i;
            last = mine[i]["done"].get<std::uint64_t>();
        }
        // 3 MiB is 3,145,728 bytes, or 12 steps of 262,144. With the closing event that allows at
        // most 13.
        EXPECT_LE(mine.size(), three.size() / 262'144 + 1) << id;
        EXPECT_EQ(mine.back(), (Value{{"id", id}, {"done", three.size()}, {"total", three.size()}})) << id;
    }
    // No events unless asked.
    double_->put_file("quiet", FileRoute(three));
    const std::size_t before = progress_events().size();
    ASSERT_EQ(fetch("quiet", 10'000'000, false), "fresh|" + three);
    EXPECT_EQ(progress_events().size(), before);
}

// Both times of a cached file, in whole seconds since 1970.
void set_times(const fs::path& file, long seconds) {
    // The first entry is the access time and the second the modification time. Setting both makes
    // the test independent of which one the cache orders by.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

TEST_F(SupportFiles, TheCacheForgetsTheLeastRecentlyUsedAndNeverTheNewFile) {
    const fs::path folder = cache();
    support::support_file_cache_put(folder, "old", std::string(150, 'o'), 1000);
    support::support_file_cache_put(folder, "used", std::string(100, 'u'), 1000);
    // Files written moments apart could have nearly equal times, so the order is fixed by hand:
    // "old" would be the first to go if nothing touched it.
    set_times(cached_file("old"), 1'000);
    set_times(cached_file("used"), 2'000);
    // Not cache files: neither counted nor removed.
    qn::base::file_io::write_file(folder / "notes.txt", std::string(5000, 'n'));
    qn::base::file_io::write_file(folder / "upper.BIN", std::string(5000, 'n'));

    // A hit makes "old" the most recent one.
    EXPECT_EQ(support::support_file_cache_get(folder, "old"), std::string(150, 'o'));
    // The three cache files add up to 150 + 100 + 100 = 350, over the limit of 300. Dropping
    // "used" brings that to 250, so eviction stops there. Counting the 5000-byte notes would have
    // forced everything out.
    support::support_file_cache_put(folder, "new", std::string(100, 'n'), 300);
    EXPECT_TRUE(fs::exists(cached_file("old")));
    EXPECT_FALSE(fs::exists(cached_file("used")));
    EXPECT_TRUE(fs::exists(cached_file("new")));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "upper.BIN"));

    // After 150 and then 80 under a limit of 200, only the newer stays.
    const fs::path other = data_ / "other";
    // 150 + 80 = 230 is over 200, so the older file goes even though the new one is smaller.
    support::support_file_cache_put(other, "a150", std::string(150, 'a'), 200);
    support::support_file_cache_put(other, "b80", std::string(80, 'b'), 200);
    EXPECT_FALSE(fs::exists(other / support::support_file_cache_name("a150")));
    EXPECT_TRUE(fs::exists(other / support::support_file_cache_name("b80")));
    support::support_file_cache_put(folder, "eighty", std::string(80, 'e'), 1000);

    // Too big for the cache: not kept, and nothing else goes.
    support::support_file_cache_put(folder, "huge", std::string(250, 'h'), 200);
    EXPECT_FALSE(fs::exists(cached_file("huge")));
    EXPECT_TRUE(fs::exists(cached_file("eighty")));
    EXPECT_EQ(support::support_file_cache_get(folder, "missing"), std::nullopt);
}

TEST_F(SupportFiles, CacheNamesAreDigestsOfTheId) {
    // This is the well-known SHA-256 digest of "abc", which pins the algorithm, the lower-case hex
    // and the extension.
    EXPECT_EQ(support::support_file_cache_name("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.bin");
    // An id full of path parts still yields a plain file name, so it can't lead out of the cache
    // folder.
    EXPECT_EQ(support::support_file_cache_name("../../x").find('/'), std::string::npos);
}

TEST_F(SupportFiles, WithoutADataFolderNothingIsFetched) {
    support::SupportHooks none;
    none.local_data_dir = [] { return std::optional<fs::path>(); };
    // Goes straight to install_hooks because the hooks helper would put the data folder back.
    install_hooks(std::move(none));
    double_->put_file("1", FileRoute("x"));
    EXPECT_EQ(fetch("1", 10), "unknown path");
    EXPECT_TRUE(fake->received().empty());
}

std::string preview(const std::string& id, const std::string& mime, bool inline_safe) {
    // Condenses a result to its origin, size and data prefix up to the comma, leaving out the long
    // base64 part. For the PNG sample that is "fresh 208 data:image/png;base64,".
    auto r = support::support_file_preview({id, mime, inline_safe});
    if (!r) return r.error().message;
    return (r->cached ? "cached " : "fresh ") + std::to_string(r->bytes) + " " + r->data.substr(0, r->data.find(',') + 1);
}

TEST_F(SupportFiles, PreviewChecksTheTypeBeforeAndAfterTheDownload) {
    double_->put_file("png", FileRoute(kPng));
    double_->put_file("svg", FileRoute(kSvg));
    double_->put_file("jpeg", FileRoute(kJpeg));
    // Either a false inline flag or a declared type outside images is enough to refuse, and the
    // empty request list below shows that this happens before any download.
    EXPECT_EQ(preview("png", "image/png", false), "support:file_not_image");
    EXPECT_EQ(preview("png", "application/pdf", true), "support:file_not_image");
    EXPECT_TRUE(bodies(qn::fakes::kSupportAttachmentPath).empty());

    // The type found in the bytes labels the data; the second preview is cached.
    EXPECT_EQ(preview("png", " \tImage/PNG ", true), "fresh 208 data:image/png;base64,");
    // The declared type only opens the door: calling the file a JPEG changes nothing, since the
    // label comes from the PNG bytes.
    EXPECT_EQ(preview("png", "image/jpeg", true), "cached 208 data:image/png;base64,");
    EXPECT_EQ(preview("jpeg", "image/", true), "fresh 104 data:image/jpeg;base64,");
    auto whole = support::support_file_preview({"png", "image/png", true});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->data, "data:image/png;base64," + qn::base::base64::encode(kPng));

    // An SVG passes the declared type, is refused by its bytes and stays cached.
    (void)support::actionlog_clear();
    EXPECT_EQ(preview("svg", "image/svg+xml", true), "support:file_not_image");
    EXPECT_TRUE(fs::exists(cached_file("svg")));
    // A refused preview writes no log entry; the successful one that follows does.
    EXPECT_TRUE(logged("support.file.preview").empty());
    EXPECT_EQ(preview("png", "image/png", true), "cached 208 data:image/png;base64,");
    EXPECT_EQ(logged("support.file.preview"), std::vector<std::string>{"id=png bytes=208 ok"});
}

TEST_F(SupportFiles, PreviewStopsAtTwentyMebibytes) {
    // The signature sample counts towards the size, so its length is subtracted to land on exactly
    // 20 × 1024 × 1024 = 20,971,520 bytes. The second file is one byte longer and must fail.
    const std::string exact = kPng + std::string(20 * 1024 * 1024 - kPng.size(), 'p');
    double_->put_file("exact", FileRoute(exact));
    double_->put_file("over", FileRoute(exact + "p"));
    EXPECT_EQ(preview("exact", "image/png", true), "fresh 20971520 data:image/png;base64,");
    EXPECT_EQ(preview("over", "image/png", true), "support:file_big");
}

TEST_F(SupportFiles, SaveWritesTheFileWhereChosenAndLogsIt) {
    double_->put_file("doc-1", FileRoute("saved bytes"));
    const fs::path target = data_ / "Downloads" / "отчёт.txt";
    fs::create_directories(target.parent_path());
    // The old content is longer than the 11 new bytes, so a save that failed to truncate would
    // leave a visible tail.
    qn::base::file_io::write_file(target, "older content that is longer");
    auto saved = support::support_file_save_to("doc-1", target.string());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->path, target.string());
    EXPECT_EQ(saved->bytes, 11u);
    EXPECT_EQ(qn::base::file_io::read_all(target).value_or(""), "saved bytes");
    EXPECT_EQ(logged("support.file.save"), std::vector<std::string>{"id=doc-1 bytes=11 ok"});
    EXPECT_FALSE(progress_events().empty());

    // A write that fails is the command's error, without the entry.
    (void)support::actionlog_clear();
    // A regular file stands where a folder is needed, so the operating system must refuse to
    // create anything under it.
    const fs::path blocked = data_ / "file-not-folder";
    qn::base::file_io::write_file(blocked, "x");
    auto failed = support::support_file_save_to("doc-1", (blocked / "a.txt").string());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("os error"), std::string::npos) << failed.error().message;
    EXPECT_TRUE(logged("support.file.save").empty());
    EXPECT_EQ(support::support_file_save_to("gone", (data_ / "g.txt").string()).error().message, "support:file_gone");
    // The failed download must not leave even an empty file at the chosen place.
    EXPECT_FALSE(fs::exists(data_ / "g.txt"));
}

TEST(SupportFileRules, LoggedIdsAndPreviewableTypes) {
    struct Case {
        std::string id;
        std::string detail;
    };
    // An id is logged only if it has 1 to 40 characters, all ASCII letters, digits, dots, dashes
    // or underscores in these cases. Otherwise it is left out whole, not cut, and the byte count
    // is still logged: 40 letters are kept, 41 are not.
    const Case cases[] = {
        {"abc-1.2_3", "id=abc-1.2_3 bytes=9"},
        {std::string(40, 'a'), "id=" + std::string(40, 'a') + " bytes=9"},
        {std::string(41, 'a'), "bytes=9"},
        {"a/b", "bytes=9"},
        {"a b", "bytes=9"},
        {"", "bytes=9"},
        {"ид", "bytes=9"},
    };
    for (const Case& c : cases) {
        (void)support::actionlog_clear();
        support::support_file_log("support.file.save", c.id, 9, true);
        const auto entries = support::actionlog_entries_copy();
        ASSERT_EQ(entries.size(), 1u) << c.id;
        EXPECT_EQ(entries[0].area, "app");
        EXPECT_EQ(entries[0].kind, "net");
        EXPECT_EQ(entries[0].detail, c.detail) << c.id;
        EXPECT_EQ(entries[0].ok, true);
    }
    // The slash belongs to the required prefix: "image/" alone passes, while "images/png" does
    // not.
    EXPECT_TRUE(support::support_file_previewable("image/", true));
    EXPECT_TRUE(support::support_file_previewable("  IMAGE/webp", true));
    EXPECT_FALSE(support::support_file_previewable("image/png", false));
    EXPECT_FALSE(support::support_file_previewable("images/png", true));
    EXPECT_FALSE(support::support_file_previewable("", true));
    const std::string gif = "GIF89a" + std::string(10, 'g');
    // The explicit length of 16 is needed because the zero bytes would otherwise end the string
    // after "RIFF".
    const std::string webp = std::string("RIFF\0\0\0\0WEBPVP8 ", 16);
    EXPECT_EQ(support::support_file_sniff_mime(gif), "image/gif");
    EXPECT_EQ(support::support_file_sniff_mime(webp), "image/webp");
    EXPECT_EQ(support::support_file_sniff_mime(kSvg), std::nullopt);
    EXPECT_EQ(support::support_file_sniff_mime("BM" + std::string(10, 'b')), std::nullopt);
}

TEST(SupportFileRules, SaveNamesKeepTheLastPartAndTheirExtension) {
    // The string constructor can repeat only a single char, and the Cyrillic letters used here
    // take two bytes each in UTF-8.
    auto repeat = [](std::string_view piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    struct Case {
        std::string name;
        std::string expected;
    };
    // Names are held to 100 characters, not bytes. A short extension survives by shortening the
    // stem: 95 letters plus ".jpeg" make 100. A dot with 19 letters is too long to count as one,
    // so the name is simply cut. Cutting 98 letters followed by " .." leaves a space and a dot at
    // the end, which are trimmed, giving 98. Names with nothing usable become "file".
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"folder/sub\\отчёт.pdf", "отчёт.pdf"},
        {"folder/", "file"},
        {"   ", "file"},
        {"", "file"},
        {"a:b?.txt", "a_b_.txt"},
        {std::string(145, 's') + ".jpeg", std::string(95, 's') + ".jpeg"},
        {std::string(130, 'x') + "." + std::string(19, 'y'), std::string(100, 'x')},
        {std::string(98, 'x') + " .." + std::string(20, 'z'), std::string(98, 'x')},
        {repeat("ю", 150), repeat("ю", 100)},
        {repeat("ю", 120) + ".тхт", repeat("ю", 96) + ".тхт"},
    };
    for (const Case& c : cases) EXPECT_EQ(support::support_file_save_name(c.name), c.expected) << c.name;
}

}  // namespace
