// Installation of test catalogue models from the service double: the mirror
// list's states, files already on disk, retries with their pauses on a
// shortened clock, the digest rules for loaded code, the progress events,
// installs of one model at a time, and the real ONNX Runtime package.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include <fmt/core.h>

#include "app/dispatch/model_fetch_report.h"
#include "base/json.h"
#include "base/process.h"
#include "common/ort_package.h"
#include "models/model_install.h"
#include "models/model_sources.h"
#include "models/models_fixture.h"

namespace qn::models {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using qn::testing::random_bytes;
using qn::testing::read_file;
using testing::asset_of;
using testing::entry_of;
using testing::StorageRoot;

// A test sets the catalogue and the double's answers, then calls install, or start when several
// are to run at once. The sink and the clock fill two lists while an install works, and forget
// empties them between the cases of a table.
class ModelInstallTest : public net::testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        root = std::make_unique<StorageRoot>();
    }
    // The reverse order of SetUp, so the storage root is gone before the service fixture is taken
    // down.
    void TearDown() override {
        root.reset();
        ServiceTest::TearDown();
    }

    // Files are served at a loopback address of the double, the mirror list at the service's.
    std::string file_url(const std::string& path) const {
        return fmt::format("https://localhost:{}{}", fake->port(), path);
    }
    // The service's address with nothing listening there.
    static void service_unreachable() {
        // Only the service's settings change, so files under file_url can still be fetched. The
        // host name is pinned to the loopback address with a closed port, which makes the failure
        // a refused connection and not a failed name lookup. The change lasts for the rest of the
        // test, so cases using it come last.
        net::ServiceSettings s = net::service_settings();
        s.host = fmt::format("{}:{}", net::testing::kTestHost, fakes::closed_port());
        s.default_resolve = s.host + ":127.0.0.1";
        net::configure_service(s);
    }
    void mirror(const base::json::Value& records) { fake->answer("GET", "/v1/assets", {200, base::json::write(records)}); }
    // The id is the model's id and the file's name joined by a slash, such as "alpha/w/a.bin".
    // With digest and size left at their defaults the record supplies an address, and the
    // catalogue's values go on judging the bytes.
    base::json::Value record(const std::string& id, const std::string& path, const std::string& sha256 = "",
                             std::uint64_t size = 0) const {
        return {{"id", id}, {"name", ""}, {"url", file_url(path)}, {"sha256", sha256}, {"size", size}};
    }

    // Returns without waiting for the install. The promise is shared with the callback, so it
    // outlives this function and can be set whenever the install ends.
    std::future<base::Result<void>> start(const std::string& id, std::optional<std::string> token = std::nullopt) {
        auto promise = std::make_shared<std::promise<base::Result<void>>>();
        auto answer = promise->get_future();
        InstallClock clock;
        // Notes the pause that was asked for and returns a thousandth of it in whole milliseconds:
        // 1500 becomes 1 and 40000 becomes 40. Tests therefore check the full pauses without
        // sitting through them.
        clock.wait = [this](milliseconds pause) {
            std::lock_guard lock(mutex);
            pauses.push_back(pause);
            return std::chrono::steady_clock::duration(pause / 1000);
        };
        // Copied at the start of an install, so a test that wants a shorter limit has to set it
        // before calling start or install.
        clock.stall_limit = stall_limit;
        model_install(ModelInstallArgs{id, std::move(token)}, app::model_install_report(id, sink),
                      [promise](base::Result<void> r) { promise->set_value(std::move(r)); }, clock);
        return answer;
    }
    base::Result<void> install(const std::string& id, std::optional<std::string> token = std::nullopt) {
        auto answer = start(id, std::move(token));
        // An install that never answers becomes a failed result after 90 seconds and does not hang
        // the whole test program.
        if (answer.wait_for(std::chrono::seconds(90)) != std::future_status::ready) return base::fail("no answer in time");
        return answer.get();
    }

    // A copy made under the lock, so the caller can walk through it even while an install is still
    // adding events.
    std::vector<base::json::Value> events() {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::vector<milliseconds> waited() {
        std::lock_guard lock(mutex);
        return pauses;
    }
    // Empties what the next case will be judged by: events, pauses, received requests and the
    // journal. Model folders and cooldowns are not touched, and cases that need those fresh reset
    // them on their own.
    void forget() {
        std::lock_guard lock(mutex);
        seen.clear();
        pauses.clear();
        fake->clear_received();
        net::netlog_clear();
    }
    // The expected text of the first event, the one that carries a note. The total is the number
    // of files still to be fetched, which can be less than the number in the catalogue entry.
    static std::string opening(const std::string& id, std::uint64_t total, const std::string& note) {
        return fmt::format(R"({{"asset":"","done":0,"error":null,"model":"{}","note":"{}","ratio":0.0,"total":{}}})", id,
                           note, total);
    }

    std::unique_ptr<StorageRoot> root;
    // Long enough to stay out of the way in tests that are not about stalls.
    milliseconds stall_limit{60000};
    // Guards both lists below. The sink and the clock take it for one append at a time, so events
    // can be read while installs are running.
    std::mutex mutex;
    std::vector<base::json::Value> seen;
    std::vector<milliseconds> pauses;
    app::EventSink sink = [this](const std::string& name, const std::string& payload) {
        EXPECT_EQ(name, "models:progress");
        std::lock_guard lock(mutex);
        seen.push_back(base::json::parse(payload).value());
    };
};

// The install has to succeed in every state of the mirror list. What differs is the note in the
// first event and the address the file is taken from.
TEST_F(ModelInstallTest, MirrorStatesAndWhereTheFileComesFrom) {
    const std::string body = random_bytes(20000, 1);
    use_model_catalog(Catalog{entry_of("alpha", {asset_of("w/a.bin", body, file_url("/hub/a.bin"))})});
    fake->serve_file("/hub/a.bin", fakes::FileRoute(body));
    fake->serve_file("/mirror/a.bin", fakes::FileRoute(body));
    struct Case {
        const char* name;
        std::function<void()> program;
        std::string note;
        std::string from;
    };
    // An empty list and a 404 both mean that the mirror has nothing, noted as "absent". A server
    // error, an answer of the wrong shape and a lost connection mean its contents are unknown,
    // noted as "down". In both situations the catalogue's address is used. The unreachable row
    // stays last because it alters the service settings for good.
    const Case cases[] = {
        {"on", [&] { mirror(base::json::Value::array({record("alpha/w/a.bin", "/mirror/a.bin")})); }, "mirror:on",
         "/mirror/a.bin"},
        {"empty list", [&] { mirror(base::json::Value::array()); }, "mirror:absent", "/hub/a.bin"},
        {"404", [&] { fake->answer("GET", "/v1/assets", {404, "{}"}); }, "mirror:absent", "/hub/a.bin"},
        {"500", [&] { fake->answer("GET", "/v1/assets", {500, "[]"}); }, "mirror:down", "/hub/a.bin"},
        {"no list", [&] { fake->answer("GET", "/v1/assets", {200, R"({"assets": []})"}); }, "mirror:down", "/hub/a.bin"},
        {"a member of another kind", [&] { fake->answer("GET", "/v1/assets", {200, R"([{"url": 5}])"}); }, "mirror:down",
         "/hub/a.bin"},
        {"unreachable",
         [&] { service_unreachable(); },
         "mirror:down", "/hub/a.bin"},
    };
    for (const auto& c : cases) {
        // Without this the file of the previous case would count as installed and nothing would be
        // requested.
        fs::remove_all(root->folder("alpha"));
        // Failing cases may leave a cooldown behind, which must not decide how the next case turns
        // out.
        net::cooldown_reset_all();
        forget();
        c.program();
        // The spaces around the token are deliberate, and the journal check below searches for the
        // trimmed value.
        ASSERT_TRUE(install("alpha", " hf_secret ")) << c.name;
        EXPECT_EQ(read_file(root->folder("alpha") / "w/a.bin"), body) << c.name;
        const auto got = events();
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_EQ(base::json::write(got.front()), opening("alpha", 1, c.note)) << c.name;
        const auto asked = fake->received(c.from);
        ASSERT_EQ(asked.size(), 1u) << c.name;
        // The token goes to the file's own address only.
        const bool hub = c.from == "/hub/a.bin";
        EXPECT_EQ(asked[0].headers.count("authorization"), hub ? 1u : 0u) << c.name;
        // In the unreachable case the double receives no request for the list, so this loop has
        // nothing to check there.
        for (const auto& r : fake->received("/v1/assets")) EXPECT_EQ(r.headers.count("authorization"), 0u) << c.name;
        for (const auto& line : journal_texts()) EXPECT_EQ(line.find("hf_secret"), std::string::npos) << line;
    }
}

// One file is large enough for many per-mille steps and the other is small. The events are split
// by file, because ratios start again with each file while "done" runs on over the whole model.
TEST_F(ModelInstallTest, ProgressEventsStepByPerMilleAndCountFiles) {
    const std::string first = random_bytes(300000, 2);
    const std::string second = random_bytes(5000, 3);
    use_model_catalog(Catalog{entry_of("alpha", {asset_of("a.bin", first, file_url("/hub/a.bin")),
                                                 asset_of("b.bin", second, file_url("/hub/b.bin"))})});
    fake->serve_file("/hub/a.bin", fakes::FileRoute(first));
    fake->serve_file("/hub/b.bin", fakes::FileRoute(second));
    fake->answer("GET", "/v1/assets", {404, ""});
    ASSERT_TRUE(install("alpha"));
    const auto got = events();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(base::json::write(got.front()), opening("alpha", 2, "mirror:absent"));
    std::map<std::string, std::vector<double>> ratios;
    // Starts at 1 because the opening event, the one with the note, was checked above.
    for (std::size_t i = 1; i < got.size(); ++i) {
        const auto& e = got[i];
        EXPECT_FALSE(e.contains("note"));
        EXPECT_TRUE(e["error"].is_null());
        EXPECT_EQ(e["total"], 2);
        const std::string asset = e["asset"];
        const double ratio = e["ratio"];
        // The value 1.0 can come twice for a file: first as the last step of the download, with
        // the file not yet counted, then as the completion event. For a.bin "done" is 0 the first
        // time and 1 the second.
        if (ratio == 1.0 && !ratios[asset].empty() && ratios[asset].back() == 1.0) {
            EXPECT_EQ(e["done"], asset == "a.bin" ? 1 : 2);  // the completion event counts the file
        } else {
            EXPECT_EQ(e["done"], asset == "a.bin" ? 0 : 1);
        }
        ratios[asset].push_back(ratio);
    }
    for (const auto& [asset, seq] : ratios) {
        // At the least, a last download step and the completion event.
        ASSERT_GE(seq.size(), 2u) << asset;
        // At most 1000 per-mille steps and the completion event.
        EXPECT_LE(seq.size(), 1001u) << asset;
        EXPECT_EQ(seq.back(), 1.0) << asset;
        // The last pair is left out, since the completion event repeats the ratio of the step
        // before it. Elsewhere the whole per-mille must rise: after 0.25, which is step 250, the
        // next event has to be at step 251 or later.
        for (std::size_t i = 1; i + 1 < seq.size(); ++i) {
            // One event per per-mille step, never two for the same step.
            EXPECT_LT(static_cast<int>(seq[i - 1] * 1000), static_cast<int>(seq[i] * 1000)) << asset;
        }
    }
    EXPECT_EQ(got.back()["asset"], "b.bin");
    EXPECT_EQ(got.back()["done"], 2);
}

TEST_F(ModelInstallTest, ACutDownloadResumesWith206AfterTheShortPause) {
    const std::string body = random_bytes(200000, 4);
    use_model_catalog(Catalog{entry_of("alpha", {asset_of("a.bin", body, file_url("/hub/a.bin"))})});
    fakes::FileRoute route(body);
    route.cut_after = 80000;  // every answer breaks off after that many bytes
    fake->serve_file("/hub/a.bin", route);
    fake->answer("GET", "/v1/assets", {404, ""});
    ASSERT_TRUE(install("alpha"));
    EXPECT_EQ(read_file(root->folder("alpha") / "a.bin"), body);
    // An empty string stands for a request without a range. The 200000 bytes arrive as 80000,
    // 80000 and a last 40000, which is below the cut and so completes.
    EXPECT_EQ(ranges("/hub/a.bin"), (std::vector<std::string>{"", "bytes=80000-", "bytes=160000-"}));
    // Two breaks, two pauses. The second is as short as the first because the part had grown in
    // between; the digest test below shows how pauses lengthen when nothing is gained.
    EXPECT_EQ(waited(), (std::vector<milliseconds>{milliseconds(1500), milliseconds(1500)}));
}

TEST_F(ModelInstallTest, AStalledDownloadIsRetriedWithoutLimitWhileItsPartGrows) {
    const std::string body = random_bytes(100000, 5);
    use_model_catalog(Catalog{entry_of("alpha", {asset_of("a.bin", body, file_url("/hub/a.bin"))})});
    fakes::FileRoute route(body);
    // For 100000 bytes the answers stall at 40000 and again at 80000, and the remaining 20000 come
    // through, so at least three requests are needed.
    route.stall_after = 40000;  // every answer stalls after that many bytes
    fake->serve_file("/hub/a.bin", route);
    fake->answer("GET", "/v1/assets", {404, ""});
    // Set before the install, which copies it into its clock. With the default of a minute each
    // stall would hold the test up for that long.
    stall_limit = milliseconds(300);
    ASSERT_TRUE(install("alpha"));
    EXPECT_EQ(read_file(root->folder("alpha") / "a.bin"), body);
    const auto asked = ranges("/hub/a.bin");
    // A lower bound, because 300 ms is short enough for a slow machine to add a stall of its own.
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked[0], "");
    EXPECT_EQ(asked[1], "bytes=40000-");
    const auto pauses_seen = waited();
    // One pause lies between each two requests, and none follows the last.
    EXPECT_EQ(pauses_seen.size(), asked.size() - 1);
    for (auto p : pauses_seen) EXPECT_EQ(p, milliseconds(1500));
}

TEST_F(ModelInstallTest, AWrongDigestIsTriedFiveTimesWithGrowingPauses) {
    const std::string body = random_bytes(3000, 6);
    ModelAsset asset = asset_of("a.bin", body, file_url("/hub/a.bin"));
    // Only the digest is wrong. The size still matches, so the failure cannot come from the size
    // check.
    asset.sha256 = net::sha256_text("other");
    use_model_catalog(Catalog{entry_of("alpha", {asset})});
    fake->serve_file("/hub/a.bin", fakes::FileRoute(body));
    fake->answer("GET", "/v1/assets", {404, ""});
    auto result = install("alpha");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "dl:sum:a.bin");
    EXPECT_EQ(fake->received("/hub/a.bin").size(), 5u);
    // No range in any request: a part with a wrong digest is deleted. Had it been kept, the next
    // attempt would have resumed at its end and failed over the same bytes.
    EXPECT_EQ(ranges("/hub/a.bin"), std::vector<std::string>(5, ""));  // each attempt starts clean
    // Five attempts have four pauses between them. The first is the short one and the later ones
    // double from ten seconds.
    EXPECT_EQ(waited(), (std::vector<milliseconds>{milliseconds(1500), milliseconds(10000), milliseconds(20000),
                                                   milliseconds(40000)}));
    const auto got = events();
    // The closing event carries the same error as the result, with the ratio back at zero and the
    // file not counted.
    EXPECT_EQ(base::json::write(got.back()),
              R"({"asset":"a.bin","done":0,"error":"dl:sum:a.bin","model":"alpha","ratio":0.0,"total":1})");
    EXPECT_FALSE(fs::exists(root->folder("alpha") / "a.bin.part"));
}

TEST_F(ModelInstallTest, DigestsCompareInLowerCase) {
    const std::string body = random_bytes(4000, 7);
    std::string upper = net::sha256_text(body);
    // The cast to unsigned char keeps std::toupper within the range it is defined for.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fake->serve_file("/hub/a.bin", fakes::FileRoute(body));
    fake->serve_file("/mirror/a.bin", fakes::FileRoute(body));
    ModelAsset from_catalogue = asset_of("a.bin", body, file_url("/hub/a.bin"));
    from_catalogue.sha256 = upper;
    // With no address of its own, this file can come only from the mirror, so the second case runs
    // on the mirror's upper-case digest.
    ModelAsset without_url = asset_of("a.bin", body, "");
    const std::pair<ModelAsset, std::optional<base::json::Value>> cases[] = {
        {from_catalogue, std::nullopt},
        {without_url, record("alpha/a.bin", "/mirror/a.bin", upper, body.size())},
    };
    for (const auto& [asset, listed] : cases) {
        fs::remove_all(root->folder("alpha"));
        forget();
        use_model_catalog(Catalog{entry_of("alpha", {asset})});
        if (listed) {
            mirror(base::json::Value::array({*listed}));
        } else {
            // The list is set anew in each case, so no case depends on an answer left by another.
            fake->answer("GET", "/v1/assets", {404, ""});
        }
        auto result = install("alpha");
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(read_file(root->folder("alpha") / "a.bin"), body);
        // No pause means the first attempt was accepted. A mismatch over letter case would show up
        // here as retries.
        EXPECT_TRUE(waited().empty());
    }
}

TEST_F(ModelInstallTest, LoadedCodeKeepsTheCataloguesDigest) {
    const std::string library = random_bytes(6000, 8);
    // The same length as the right library, so size cannot tell the two apart and the digest has
    // to.
    const std::string other = random_bytes(6000, 9);
    fake->serve_file("/hub/libfx.so.1", fakes::FileRoute(library));
    fake->serve_file("/mirror/libfx.so.1", fakes::FileRoute(other));
    fake->serve_file("/mirror/same/libfx.so.1", fakes::FileRoute(library));
    const ModelAsset code = asset_of("libfx.so.1", library, file_url("/hub/libfx.so.1"));
    struct Case {
        const char* name;
        base::json::Value listed;
        std::string from;
    };
    // For a file that will be loaded as code, a mirror record may change where it comes from but
    // not what it must contain. In the second row the record claims a size of 1, and using that
    // value would make the 6000-byte download fail.
    const Case cases[] = {
        // Another digest: the record is skipped and the catalogue's address used.
        {"other digest", record("fx/libfx.so.1", "/mirror/libfx.so.1", net::sha256_text(other)), "/hub/libfx.so.1"},
        // The same digest: only the address is taken, the size stays the catalogue's.
        {"same digest", record("fx/libfx.so.1", "/mirror/same/libfx.so.1", net::sha256_text(library), 1),
         "/mirror/same/libfx.so.1"},
    };
    for (const auto& c : cases) {
        fs::remove_all(root->folder("fx"));
        forget();
        use_model_catalog(Catalog{entry_of("fx", {code})});
        mirror(base::json::Value::array({c.listed}));
        auto result = install("fx");
        ASSERT_TRUE(result) << c.name << ": " << result.error().message;
        EXPECT_EQ(read_file(root->folder("fx") / "libfx.so.1"), library) << c.name;
        EXPECT_EQ(fake->received(c.from).size(), 1u) << c.name;
        const auto lines = journal_texts();
        // The journal must explain why the mirror was passed over, and must stay silent when its
        // address was used.
        const bool noted = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l == "libfx.so.1: у зеркала другая контрольная сумма — файл берётся из источника каталога";
        });
        EXPECT_EQ(noted, c.from == "/hub/libfx.so.1") << c.name;
    }

    // Code without a digest is never fetched.
    ModelAsset unsigned_code = code;
    unsigned_code.sha256.clear();
    use_model_catalog(Catalog{entry_of("fx", {unsigned_code})});
    // The case before has just installed this file. If it stayed, the install would have nothing
    // to fetch and the refusal would not be reached.
    fs::remove_all(root->folder("fx"));
    forget();
    auto refused = install("fx");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "«libfx.so.1» не устанавливается: у файла нет контрольной суммы в каталоге");
    // The refusal comes before the file is requested, not after a download.
    EXPECT_TRUE(fake->received("/hub/libfx.so.1").empty());
}

// The model alpha shares lib/shared.bin with beta, which already has it. Each case leaves
// something different under a.bin or a.bin.part and checks where the one download of a.bin starts.
TEST_F(ModelInstallTest, FilesAlreadyOnDiskArePutToUse) {
    const std::string own = random_bytes(50000, 10);
    const std::string shared = random_bytes(7000, 11);
    use_model_catalog(Catalog{entry_of("alpha", {asset_of("a.bin", own, file_url("/hub/a.bin")),
                                                 asset_of("lib/shared.bin", shared, file_url("/hub/shared.bin"))}),
                              entry_of("beta", {asset_of("lib/shared.bin", shared, file_url("/hub/shared.bin"))})});
    fake->serve_file("/hub/a.bin", fakes::FileRoute(own));
    fake->serve_file("/hub/shared.bin", fakes::FileRoute(shared));
    fake->answer("GET", "/v1/assets", {404, ""});
    // Put in place once, because the cases clear alpha's folder only.
    root->put("beta", "lib/shared.bin", shared);
    struct Case {
        const char* name;
        std::optional<std::string> final_file;  // left under a.bin
        std::optional<std::string> part;        // left as a.bin.part
        std::string range;                      // of the one download
    };
    // A file that is too short under its final name is treated as an unfinished download: 20000 of
    // 50000 bytes resume at 20000. If a part lies beside it, the longer of the two is continued.
    // An empty file gives nothing to resume, so the request has no range.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, ""},
        {"a short file resumes", own.substr(0, 20000), std::nullopt, "bytes=20000-"},
        {"a longer part wins", own.substr(0, 10000), own.substr(0, 30000), "bytes=30000-"},
        {"a shorter part loses", own.substr(0, 30000), own.substr(0, 10000), "bytes=30000-"},
        {"an empty file goes", std::string(), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(root->folder("alpha"));
        forget();
        if (c.final_file) root->put("alpha", "a.bin", *c.final_file);
        if (c.part) root->put("alpha", "a.bin.part", *c.part);
        ASSERT_TRUE(install("alpha")) << c.name;
        EXPECT_EQ(read_file(root->folder("alpha") / "a.bin"), own) << c.name;
        EXPECT_EQ(read_file(root->folder("alpha") / "lib/shared.bin"), shared) << c.name;
        EXPECT_EQ(ranges("/hub/a.bin"), std::vector<std::string>{c.range}) << c.name;
        EXPECT_TRUE(fake->received("/hub/shared.bin").empty()) << c.name;  // copied from beta
        // The total is 1 although alpha has two files, since the one copied from beta is not
        // counted as a download.
        EXPECT_EQ(base::json::write(events().front()), opening("alpha", 1, "mirror:absent")) << c.name;
    }

    // Complete now: no event and no request, not even for the mirror list.
    forget();
    // Nothing is removed after the last case, so this install finds both files complete.
    ASSERT_TRUE(install("alpha"));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(fake->received().empty());
}

// The part already holds the whole package, so a request for the rest starts past its end and the
// server answers 416. The install has to take that as a cue to check what is on disk, not as a
// failure.
TEST_F(ModelInstallTest, ACompletePartAnswered416IsFinishedFromTheDisk) {
    net::testing::TempDir scratch;
    const std::string weights = random_bytes(9000, 12);
    fs::create_directories(scratch / "src/pkg");
    ASSERT_EQ(base::file_io::write_file(scratch / "src/pkg/w.bin", weights), 0);
    const std::string tgz = testing::tgz_of(scratch / "src", scratch / "p.tgz");
    // Digest and download size describe the package, while the installed size set below is that of
    // the member taken out of it.
    ModelAsset asset = asset_of("w.bin", tgz, file_url("/hub/p.tgz"));
    asset.member = "./pkg/w.bin";
    asset.installed_size = weights.size();
    use_model_catalog(Catalog{entry_of("alpha", {asset})});
    fakes::FileRoute route(tgz);
    // Requests with a range get 416, while one without a range still gets the whole package. The
    // second case relies on that to recover.
    route.status_on_range = 416;
    fake->serve_file("/hub/p.tgz", route);
    fake->answer("GET", "/v1/assets", {404, ""});
    std::string garbage = tgz;
    // Flipping one bit keeps the length, so the part looks complete and only its digest gives it
    // away.
    garbage[garbage.size() / 2] ^= 1;
    struct Case {
        const char* name;
        // A reference, so tgz and garbage must outlive the table; both are locals of this test.
        const std::string& part;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {"the whole package", tgz, {"bytes=" + std::to_string(tgz.size()) + "-"}},
        // Wrong bytes of the right size are deleted and fetched again.
        {"a spoilt package", garbage, {"bytes=" + std::to_string(tgz.size()) + "-", ""}},
    };
    for (const auto& c : cases) {
        fs::remove_all(root->folder("alpha"));
        forget();
        // The part is named after the installed file, w.bin, although its bytes are those of the
        // package.
        root->put("alpha", "w.bin.part", c.part);
        auto result = install("alpha");
        ASSERT_TRUE(result) << c.name << ": " << result.error().message;
        EXPECT_EQ(read_file(root->folder("alpha") / "w.bin"), weights) << c.name;
        EXPECT_FALSE(fs::exists(root->folder("alpha") / "w.bin.part")) << c.name;
        EXPECT_EQ(ranges("/hub/p.tgz"), c.ranges) << c.name;
        EXPECT_EQ(events().back()["ratio"], 1.0) << c.name;
    }
}

// None of these can be mended by trying again, so there must be no pause. The counts of events and
// requests show how far each install got before it gave up.
TEST_F(ModelInstallTest, FailuresThatEndTheInstallAtOnce) {
    const std::string body = random_bytes(1000, 13);
    fake->answer("GET", "/hub/gated.bin", {403, "terms first", "text/plain"});
    fake->answer("GET", "/v1/assets", {404, ""});
    ModelCatalogEntry manual = entry_of("manual", {asset_of("a.bin", body, file_url("/hub/a.bin"))});
    // This entry has a usable address, which shows that the manual flag alone is enough to refuse.
    manual.manual_install = true;
    use_model_catalog(Catalog{entry_of("gated", {asset_of("a.bin", body, file_url("/hub/gated.bin"))}),
                              entry_of("nowhere", {asset_of("a.bin", body, "")}), manual});
    struct Case {
        const char* id;
        std::string error;
        std::size_t events;    // the opening one and the failure's
        std::size_t requests;  // to the service, the mirror list's included
    };
    // The gated model costs two requests, the list and the file. The one without an address stops
    // after the list, which might have supplied one. A manual or unknown model is refused before
    // anything is sent.
    const Case cases[] = {
        {"gated", "Источник закрыт доступом (403). «Модель gated» требует принять условия и получить токен: "
                  "https://hub.example/gated",
         2, 2},
        {"nowhere", "У «a.bin» нет адреса для автоматической загрузки — файл кладут вручную: https://hub.example/nowhere",
         1, 1},
        {"manual", "Автоматическая установка для «Модель manual» выключена. Веса ставятся вручную: https://hub.example/manual",
         0, 0},
        {"nope", "неизвестная модель: nope", 0, 0},
    };
    for (const auto& c : cases) {
        forget();
        auto result = install(c.id);
        ASSERT_FALSE(result) << c.id;
        EXPECT_EQ(result.error().message, c.error) << c.id;
        EXPECT_EQ(events().size(), c.events) << c.id;
        EXPECT_EQ(fake->received().size(), c.requests) << c.id;
        EXPECT_TRUE(waited().empty()) << c.id;
    }
}

// A file whose only address is the mirror's: when the list cannot be read,
// the failure is the connection's, not a missing address.
TEST_F(ModelInstallTest, WithoutTheMirrorListAFileWithNoOwnAddressFailsAsTheConnection) {
    const std::string body = random_bytes(1000, 16);
    // The empty address is the point: with the list unreadable there is nowhere left to fetch
    // from.
    use_model_catalog(Catalog{entry_of("mirrored", {asset_of("a.bin", body, "")})});
    struct Case {
        const char* name;
        std::function<void()> program;
        std::string error;
    };
    // All three show the same note, but the error names the actual cause. With a 404 the list
    // counts as read and empty, and a file like this gets the "no address" message of the test
    // above.
    const Case cases[] = {
        {"500", [&] { fake->answer("GET", "/v1/assets", {500, "[]"}); }, "http:500"},
        {"no list", [&] { fake->answer("GET", "/v1/assets", {200, R"({"assets": []})"}); }, "net:parse"},
        // Last: the service stays away from here on.
        {"unreachable",
         [&] { service_unreachable(); },
         "net:connect"},
    };
    for (const auto& c : cases) {
        net::cooldown_reset_all();
        forget();
        c.program();
        auto result = install("mirrored");
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, c.error) << c.name;
        // The opening event is the only one. The failure arrives through the result and gets no
        // event of its own.
        ASSERT_EQ(events().size(), 1u) << c.name;
        EXPECT_EQ(events()[0]["note"], "mirror:down") << c.name;
        EXPECT_TRUE(waited().empty()) << c.name;
    }
}

// What an install could fetch, told before it is offered: with the mirror
// list read, a file without any address makes the model a hand installation;
// without the list only the files with their own address are known.
TEST_F(ModelInstallTest, TheSourcesOfTheModelsWithAndWithoutTheMirrorList) {
    const std::string body = random_bytes(100, 17);
    ModelCatalogEntry manual = entry_of("manual", {asset_of("a.bin", body, file_url("/hub/a.bin"))});
    manual.manual_install = true;
    use_model_catalog(Catalog{entry_of("own", {asset_of("a.bin", body, file_url("/hub/a.bin"))}),
                              entry_of("mirrored", {asset_of("a.bin", body, "")}),
                              entry_of("nowhere", {asset_of("a.bin", body, ""), asset_of("b.bin", body, "")}),
                              entry_of("on-disk", {asset_of("a.bin", body, "")}), manual});
    // The file has no address anywhere, but it is already there, so the model needs nothing
    // fetched and counts as automatic with or without the list.
    root->put("on-disk", "a.bin", body);
    mirror(base::json::Value::array({record("mirrored/a.bin", "/mirror/a.bin")}));
    auto sources = [] {
        std::map<std::string, std::string> out;
        const ModelSources answer = model_sources(storage::storage_env());
        for (const auto& m : answer.models) out[m.id] = m.source;
        // The state of the list goes into the same map under a key that is no model's id, so one
        // comparison covers everything. With no failure the value ends in the separating space, as
        // in "mirror:on ".
        out["(mirror)"] = answer.mirror + " " + answer.failure;
        return out;
    };
    // The list was read and has no record for "nowhere", so its files can only be placed by hand.
    // "manual" stays manual in spite of its address.
    EXPECT_EQ(sources(), (std::map<std::string, std::string>{{"own", "auto"},
                                                              {"mirrored", "auto"},
                                                              {"nowhere", "manual"},
                                                              {"on-disk", "auto"},
                                                              {"manual", "manual"},
                                                              {"(mirror)", "mirror:on "}}));
    service_unreachable();
    net::cooldown_reset_all();
    // Without the list "mirrored" and "nowhere" cannot be told apart, so both turn from a definite
    // answer to "offline". The other three do not depend on the list and keep theirs.
    EXPECT_EQ(sources(), (std::map<std::string, std::string>{{"own", "auto"},
                                                              {"mirrored", "offline"},
                                                              {"nowhere", "offline"},
                                                              {"on-disk", "auto"},
                                                              {"manual", "manual"},
                                                              {"(mirror)", "mirror:down net:connect"}}));
}

// The second install of alpha has to wait for the first and then find the file complete. Running
// side by side, the two would both request it and write to the same part.
TEST_F(ModelInstallTest, InstallsOfOneModelWaitForEachOther) {
    const std::string a = random_bytes(400000, 14);
    const std::string b = random_bytes(300000, 15);
    use_model_catalog(Catalog{entry_of("alpha", {asset_of("a.bin", a, file_url("/hub/a.bin"))}),
                              entry_of("beta", {asset_of("b.bin", b, file_url("/hub/b.bin"))})});
    fake->serve_file("/hub/a.bin", fakes::FileRoute(a));
    fake->serve_file("/hub/b.bin", fakes::FileRoute(b));
    fake->answer("GET", "/v1/assets", {404, ""});
    auto first = start("alpha");
    auto second = start("alpha");
    auto other = start("beta");
    // Pointers are used because a future cannot be copied into the list.
    for (auto* answer : {&first, &second, &other}) {
        ASSERT_EQ(answer->wait_for(std::chrono::seconds(90)), std::future_status::ready);
        EXPECT_TRUE(answer->get());
    }
    EXPECT_EQ(fake->received("/hub/a.bin").size(), 1u);
    EXPECT_EQ(fake->received("/hub/b.bin").size(), 1u);
    // The second install of alpha had nothing left to fetch and so did not ask for the list.
    EXPECT_EQ(fake->received("/v1/assets").size(), 2u);  // one per model that had files to fetch
}

// The name decides, whatever its case or folder. Version numbers may follow ".so", as in
// libx.so.1.30.0, but other text or a bare dot after it does not count.
TEST(ModelInstallRules, WhatCountsAsCode) {
    const std::pair<const char*, bool> cases[] = {
        {"libonnxruntime.so.1", true}, {"lib/x.so", true},       {"libx.so.1.30.0", true}, {"onnxruntime.dll", true},
        {"DirectML.DLL", true},         {"tool.exe", true},       {"libx.dylib", true},     {"model.onnx", false},
        {"model.data", false},          {"libx.so.txt", false},   {"libx.so.", false},      {"vae/ae.safetensors", false},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(asset_is_code(ModelAsset{name, "", "", "", 0, 0}), code) << name;
}

// Takes the catalogue's real entry and the real package, so a wrong member path, size or digest in
// the entry shows up here and not on a user's machine.
TEST_F(ModelInstallTest, TheRealRuntimeLibraryInstallsFromItsPinnedPackage) {
    const fs::path package = qn::testing::runtime_package();
    ASSERT_TRUE(fs::exists(package)) << package << " is missing: scripts/install-deps fetches it";
    const ModelAsset runtime = builtin_catalog()[3].assets.front();
    // The entry is picked by its position, so this stops the test with a clear message if the
    // catalogue is reordered.
    ASSERT_EQ(runtime.name, "libonnxruntime.so.1");
    use_model_catalog(Catalog{entry_of("ort", {runtime})});
    fake->serve_file("/npm/onnxruntime-node-1.30.0.tgz", fakes::FileRoute(read_file(package)));
    // The record points the download at the double. Its digest and size are blank, so the bytes
    // are judged by the values pinned in the catalogue.
    mirror(base::json::Value::array({record("ort/libonnxruntime.so.1", "/npm/onnxruntime-node-1.30.0.tgz")}));

    auto result = install("ort");
    ASSERT_TRUE(result) << result.error().message;
    const fs::path library = root->folder("ort") / "libonnxruntime.so.1";
    // The installed size is that of the unpacked library. The download size and the digest,
    // checked below, belong to the package.
    EXPECT_EQ(fs::file_size(library), runtime.installed_size);
    EXPECT_EQ(model_state(root->files(), *model_entry("ort")).state, "ready");
    EXPECT_EQ(fs::file_size(package), runtime.download_size);
    EXPECT_EQ(net::sha256_text(read_file(package)), runtime.sha256);

    // Matching sizes do not prove that the right member was unpacked, so readelf confirms a 64-bit
    // shared object for x86-64.
    base::ProcessSpec spec;
    spec.program = "readelf";
    spec.args = {"--file-header", library.string()};
    auto ran = base::run(spec, std::chrono::seconds(30));
    // The result is tested before the exit status, since there is no status to read if the program
    // could not be run.
    ASSERT_TRUE(ran && ran->status.success());
    const std::string& header = ran->out;
    EXPECT_NE(header.find("ELF64"), std::string::npos) << header;
    EXPECT_NE(header.find("DYN (Shared object file)"), std::string::npos) << header;
    EXPECT_NE(header.find("Advanced Micro Devices X86-64"), std::string::npos) << header;
}

}  // namespace
}  // namespace qn::models
