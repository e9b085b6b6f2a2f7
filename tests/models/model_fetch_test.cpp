// One model file fetched from the service double: the source rules, the
// judging order, the digest, package members and the progress events.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "app/dispatch/model_fetch_report.h"
#include "base/json.h"
#include "base/process.h"
#include "fakes/fake_ffmpeg_builds.h"
#include "models/model_files.h"
#include "models/models_fixture.h"
#include "net/net_fixture.h"
#include "net/sha256.h"

namespace qn::models {
namespace {

namespace fs = std::filesystem;
using net::testing::TempDir;
using testing::tgz_of;

// The generator is seeded, so the same size and seed give the same bytes on every run, and a
// failure can be repeated. The output may hold zeros and line ends, which is why the helpers below
// open files in binary mode.
std::string bytes_of(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// A missing file reads as an empty string, so a comparison with a non-empty body fails as an
// ordinary expectation.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes can be read back by the next one.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}


// Each test describes a fetch with fetch_of, bends it as needed and passes it to run, then looks
// at the folder, the collected events and what the double received.
class ModelFetchTest : public net::testing::ServiceTest {
protected:
    std::string url(const std::string& path) const { return "https://" + host() + path; }

    // Digest and size are taken from the body as served, so for a package they describe the
    // archive and not the member inside. Index 1 of 3 makes "done" read 1 while the file loads and
    // 2 once it is finished.
    ModelFetch fetch_of(const std::string& path, const std::string& body) {
        ModelFetch f;
        f.model.id = "whisper-s";
        f.model.label = "Whisper S";
        f.model.manual_url = "https://hub.example/whisper";
        f.asset.name = "weights/model.bin";
        f.asset.url = url(path);
        f.asset.sha256 = net::sha256_text(body);
        f.asset.download_size = body.size();
        f.folder = dir.path() / "whisper-s";
        f.index = 1;
        f.count = 3;
        return f;
    }

    // Holds the mutex for the whole fetch, which is why the sink appends without locking: taking
    // the same non-recursive mutex there would block. Events are cleared first, so progress_events
    // shows the latest run alone.
    base::Result<void> run(const ModelFetch& f) {
        std::lock_guard lock(events_mutex);
        events.clear();
        return app::fetch_model_asset_reported(f, sink);
    }

    // Call it after run has returned, because run keeps the mutex until then.
    std::vector<base::json::Value> progress_events() {
        std::lock_guard lock(events_mutex);
        return events;
    }

    fs::path final_of(const ModelFetch& f) const { return f.folder / f.asset.name; }
    // The suffix is added to the full name, giving weights/model.bin.part, and does not replace
    // the extension.
    fs::path part_of(const ModelFetch& f) const { return f.folder / (f.asset.name + ".part"); }

    TempDir dir;
    std::mutex events_mutex;
    std::vector<base::json::Value> events;
    app::EventSink sink = [this](const std::string& name, const std::string& payload) {
        EXPECT_EQ(name, "models:progress");
        events.push_back(base::json::parse(payload).value());
    };
};

TEST_F(ModelFetchTest, DirectFileIsCheckedMovedAndReportedPerMille) {
    const std::string body = bytes_of(300000);
    fake->serve_file("/m/model.bin", fakes::FileRoute(body));
    auto f = fetch_of("/m/model.bin", body);
    ASSERT_TRUE(run(f));
    EXPECT_EQ(slurp(final_of(f)), body);
    EXPECT_FALSE(fs::exists(part_of(f)));
    const auto got = progress_events();
    ASSERT_GE(got.size(), 2u);
    // 300000 bytes make at most 1000 steps of 300 bytes, and the closing event is one more.
    EXPECT_LE(got.size(), 1001u);
    // Stops before the last event, which counts the file as done and is compared as whole text
    // below.
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i]["done"], 1);
        EXPECT_EQ(got[i]["total"], 3);
        EXPECT_TRUE(got[i]["error"].is_null());
    }
    EXPECT_EQ(base::json::write(got.back()),
              R"({"asset":"weights/model.bin","done":2,"error":null,"model":"whisper-s","ratio":1.0,"total":3})");
}

// Each row starts from a fetch that would succeed, and its setup changes what the row is about, so
// the error can be traced to that change.
TEST_F(ModelFetchTest, JudgingTable) {
    const std::string body = bytes_of(100, 3);
    struct Case {
        const char* name;
        std::function<void(ModelFetch&)> setup;
        std::string error;          // "" for success
        bool part_left = false;     // the partial file stays afterwards
        std::string journal;        // a line the call wrote, "" for none checked
    };
    const Case cases[] = {
        {"size 0 and no digest accept any body",
         [](ModelFetch& f) {
             f.asset.sha256.clear();
             f.asset.download_size = 0;
         },
         "", false, ""},
        {"blank mirror digest and size 0 take the catalogue's",
         [&](ModelFetch& f) {
             // A blank digest in the mirror record must not switch the check off. If it did, the
             // body would be accepted and the row would see no dl:sum error.
             f.mirror = MirrorAsset{"", "", url("/m/mirror.bin"), "  ", 0};
             // Well formed, but not the digest of the body, so the error proves that the
             // catalogue's value was the one compared.
             f.asset.sha256 = std::string(64, 'a');
         },
         "dl:sum:weights/model.bin", false, "weights/model.bin: контрольная сумма не сошлась (получено "},
        {"gated source", [&](ModelFetch& f) {
             f.asset.url = url("/m/gated");
             // Ten bytes from an earlier attempt. A refusal for lack of access must leave them in
             // place, so that a later call with a token can go on from there.
             write_file(f.folder / "weights/model.bin.part", "0123456789");
         },
         "Источник закрыт доступом (401). «Whisper S» требует принять условия и получить токен: https://hub.example/whisper",
         true, ""},
        {"100 bytes for 120", [](ModelFetch& f) { f.asset.download_size = 120; }, "dl:size", false,
         "weights/model.bin: сервер отдал 100 байт вместо 120"},
        {"wrong digest", [](ModelFetch& f) { f.asset.sha256 = net::sha256_text("other"); }, "dl:sum:weights/model.bin", false, ""},
        {"empty answer", [&](ModelFetch& f) { f.asset.url = url("/m/empty"); }, "dl:empty", false,
         "weights/model.bin: сервер прислал пустой ответ"},
    };
    fake->serve_file("/m/model.bin", fakes::FileRoute(body));
    fake->serve_file("/m/mirror.bin", fakes::FileRoute(body));
    fake->serve_file("/m/empty", fakes::FileRoute(""));
    fake->answer("GET", "/m/gated", {401, "login first", "text/plain"});
    for (const auto& c : cases) {
        // Must come before the setup: it drops what the previous row left, while the gated row's
        // setup writes its partial file into this folder.
        fs::remove_all(dir.path() / "whisper-s");
        net::netlog_clear();
        auto f = fetch_of("/m/model.bin", body);
        c.setup(f);
        auto fetched = run(f);
        if (c.error.empty()) {
            ASSERT_TRUE(fetched) << c.name << ": " << fetched.error().message;
            EXPECT_EQ(slurp(final_of(f)), body) << c.name;
        } else {
            ASSERT_FALSE(fetched) << c.name;
            EXPECT_EQ(fetched.error().message, c.error) << c.name;
            EXPECT_FALSE(fs::exists(final_of(f))) << c.name;
        }
        EXPECT_EQ(fs::exists(part_of(f)), c.part_left) << c.name;
        if (!c.journal.empty()) {
            const auto lines = journal_texts();
            ASSERT_FALSE(lines.empty()) << c.name;
            // A prefix is enough, since the digest line goes on with the value received. The last
            // line is taken because the journal was cleared before the row.
            EXPECT_TRUE(lines.back().starts_with(c.journal)) << c.name << ": " << lines.back();
        }
    }
}

// Three rows: a token is trimmed before it is sent, a blank one sends no header, and a good one is
// held back when the file comes from the mirror.
TEST_F(ModelFetchTest, TokenGoesOnlyToTheAssetsOwnAddress) {
    const std::string body = bytes_of(64);
    fake->serve_file("/m/model.bin", fakes::FileRoute(body));
    fake->serve_file("/m/mirror.bin", fakes::FileRoute(body));
    struct Case {
        std::optional<std::string> token;
        bool mirror;
        std::optional<std::string> sent;
    };
    const Case cases[] = {
        {" hf_secret ", false, "Bearer hf_secret"},
        {" \t", false, std::nullopt},
        {"hf_secret", true, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir.path() / "whisper-s");
        fake->clear_received();
        auto f = fetch_of("/m/model.bin", body);
        f.token = c.token;
        if (c.mirror) f.mirror = MirrorAsset{"", "", url("/m/mirror.bin"), "", 0};
        ASSERT_TRUE(run(f));
        const auto asked = fake->received();
        ASSERT_EQ(asked.size(), 1u);
        const auto header = asked[0].headers.find("authorization");
        // Comparing optionals tells a missing header from one that was sent empty.
        EXPECT_EQ(header != asked[0].headers.end() ? std::optional(header->second) : std::nullopt, c.sent);
    }
    // The journal is not cleared between rows, so this one pass covers all three runs.
    for (const auto& line : journal_texts()) EXPECT_EQ(line.find("hf_secret"), std::string::npos) << line;
}

TEST_F(ModelFetchTest, InterruptedDownloadResumesWithItsPerMilleAlreadyOnDisk) {
    const std::string body = bytes_of(200000, 9);
    // The route is shared with the double, so the test can lift the cut later without registering
    // the path again.
    auto route = std::make_shared<fakes::FileRoute>(body);
    route->cut_after = 50000;
    fake->serve_file("/m/model.bin", route);
    auto f = fetch_of("/m/model.bin", body);
    auto first = run(f);
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().message.starts_with("net:")) << first.error().message;
    // The bytes received before the break stay on disk, and the second run depends on them.
    EXPECT_EQ(fs::file_size(part_of(f)), 50000u);

    route->cut_after.reset();
    ASSERT_TRUE(run(f));
    EXPECT_EQ(fake->received("/m/model.bin").back().headers.at("range"), "bytes=50000-");
    const auto got = progress_events();
    ASSERT_FALSE(got.empty());
    // The first event already counts the part on disk: 50000 of 200000 bytes is 0.25. Counting
    // from the resumed bytes alone would start near zero.
    EXPECT_DOUBLE_EQ(got.front()["ratio"].get<double>(), 0.25);
    EXPECT_EQ(slurp(final_of(f)), body);
}

TEST_F(ModelFetchTest, WithoutContentLengthOnlyTheFinalEventIsSent) {
    const std::string body = bytes_of(70000);
    fakes::FileRoute route(body);
    route.chunked = true;
    fake->serve_file("/m/model.bin", route);
    auto f = fetch_of("/m/model.bin", body);
    // With the chunked answer giving no length and the asset no size, there is no total to work
    // out a ratio from. The digest is still set and still checked.
    f.asset.download_size = 0;
    ASSERT_TRUE(run(f));
    const auto got = progress_events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["ratio"], 1.0);
}

TEST_F(ModelFetchTest, PackageMembers) {
    const std::string weights = bytes_of(5000, 11);
    TempDir src;
    write_file(src.path() / "pkg/model.bin", weights);
    // A link is stored in the archive without bytes of its own, so asking for it must end in the
    // "empty" error and not in an empty model file.
    fs::create_symlink("model.bin", src.path() / "pkg/link.bin");
    // The archive is written outside the folder being packed, so it cannot end up inside itself.
    const std::string tgz = tgz_of(src.path(), dir.path() / "made.tgz");
    // The capital M matters: the last row asks for the same name in lower case and must not find
    // it.
    const std::string zip = fakes::zip_bytes({{"pkg/Model.bin", weights}});
    fake->serve_file("/m/pack.TGZ", fakes::FileRoute(tgz));
    fake->serve_file("/m/pack.zip", fakes::FileRoute(zip));
    struct Case {
        const char* path;
        const char* member;
        std::string error;
    };
    const Case cases[] = {
        {"/m/pack.TGZ", "./pkg/model.bin", ""},
        {"/m/pack.TGZ", "./pkg/link.bin", "weights/model.bin: «./pkg/link.bin» из архива пуст"},
        {"/m/pack.TGZ", "./pkg/none.bin", "weights/model.bin: в архиве нет «./pkg/none.bin» или tar отказал (exit code: 2)"},
        {"/m/pack.zip", "pkg/Model.bin", ""},
        {"/m/pack.zip", "pkg/model.bin", "weights/model.bin: в архиве нет «pkg/model.bin»"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir.path() / "whisper-s");
        // The fetch is described by the package's own bytes, so size and digest pass and the
        // errors in the table come from taking the member out.
        const std::string& package = std::string_view(c.path).ends_with(".zip") ? zip : tgz;
        auto f = fetch_of(c.path, package);
        f.asset.member = c.member;
        auto fetched = run(f);
        if (c.error.empty()) {
            ASSERT_TRUE(fetched) << c.path << " " << c.member << ": " << fetched.error().message;
            // The final file holds the member's 5000 bytes, not the package.
            EXPECT_EQ(slurp(final_of(f)), weights);
            EXPECT_FALSE(fs::exists(part_of(f)));
            EXPECT_FALSE(fs::exists(f.folder / "weights/model.bin.unz"));
        } else {
            ASSERT_FALSE(fetched) << c.member;
            EXPECT_EQ(fetched.error().message, c.error);
            EXPECT_TRUE(fs::exists(part_of(f))) << c.member;  // kept: the next call resumes at its full length
            EXPECT_FALSE(fs::exists(f.folder / "weights/model.bin.untar")) << c.member;
        }
    }
}

// The check ignores case and wants both layers: a plain .tar and a lone .gz are refused.
TEST(ModelFiles, TarGzNames) {
    for (auto [name, tar] : {std::pair{"a.tgz", true}, {"a.TAR.GZ", true}, {"a.tar", false}, {"a.gz", false},
                             {"a.zip", false}}) {
        EXPECT_EQ(is_tar_gz_name(name), tar) << name;
    }
}

}  // namespace
}  // namespace qn::models
