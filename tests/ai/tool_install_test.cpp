// Installation of a test catalogue tool from the service double: the two
// sources in turn, resuming and restarting, the checks, the unpacking and
// its refusals, an installation killed midway and installations of one tool
// at a time.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "ai/tool_install.h"
#include "base/json.h"
#include "base/process.h"
#include "tools_fixture.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using net::testing::ZipMember;
using qn::net::testing::write_file;

// One progress report, copied. `done` and `total` count archives here, not bytes, which is why a
// single-archive tool goes from 0 to 1 of 1.
struct Event {
    std::string model;
    std::string asset;
    double ratio = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// Sorted, because directory iteration has no fixed order and the result is compared with a literal
// list. A folder that does not exist gives an empty list, the same as an empty folder.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The `error_code` forms keep a missing folder from throwing, and `!ec` ends the loop if a
    // step fails.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. With "{A}: x" and "llama.zip" the next search begins at 9. `what` must
    // not be empty, since an empty pattern matches everywhere and the loop would not end.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// Runs installations of the tool "llama" with waiting and progress replaced by recorders.
// `clock()` and `progress()` hand out callbacks that write into the fixture, so the fixture must
// outlive every installation begun with them. A test sets the catalogue and the server's answers
// first, then installs, then reads the recorded events and pauses; `forget()` comes before the
// next round.
class ToolInstallTest : public testing::ToolsTest {
protected:
    void SetUp() override {
        // Must come first: the next line already uses `root`, which the base class provides.
        ToolsTest::SetUp();
        zip = testing::zip_archive(root->dir.path(), testing::release_members());
    }

    ToolInstallClock clock() {
        ToolInstallClock c;
        // Notes the requested pause and returns without sleeping, so a case with 29 retries takes
        // no real waiting time.
        c.pause = [this](milliseconds pause) {
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex);
                pauses.push_back(pause);
                // The hook is copied under the lock and called after it is released, so a hook may
                // lock `mutex` itself without a deadlock.
                hook = on_pause;
            }
            if (hook) hook();
        };
        // Copied at this moment; a later change of the field does not reach a clock already handed
        // out.
        c.stall_limit = stall_limit;
        return c;
    }
    ToolProgress progress() {
        return [this](std::string_view model, std::string_view asset, double ratio, std::uint64_t done,
                      std::uint64_t total) {
            std::lock_guard lock(mutex);
            // The names arrive as views, so they are turned into strings to outlast the call.
            events.push_back({std::string(model), std::string(asset), ratio, done, total});
        };
    }
    base::Result<std::string> install() { return tool_install_run(storage::storage_env(), "llama", progress(), clock()); }

    // Puts the fixture back to a blank state between cases. Removing the tools folder matters
    // most, since a partial archive left there would be resumed by the next case. It also drops
    // `on_pause`, so it has to run before a case installs its own hook.
    void forget() {
        std::lock_guard lock(mutex);
        events.clear();
        pauses.clear();
        on_pause = {};
        fake->clear_received();
        net::netlog_clear();
        fs::remove_all(tools());
    }
    // Matches part of a line, so callers can leave out an ending that varies, as with "(net:".
    bool journal_has(const std::string& text) const {
        const auto lines = journal_texts();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    // The installed program answers, the marker holds the version, and the
    // events began at 0 and ended at 1.
    void expect_installed(const base::Result<std::string>& result) {
        // A failed ASSERT leaves only this method, not the test that called it, which carries on
        // with its next line.
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(*result, (tool_folder() / "llama-server").string());
        base::ProcessSpec spec;
        spec.program = *result;
        // Running the program proves more than its presence: the file must be whole and
        // executable.
        spec.args = {"--version"};
        auto ran = base::run(spec, std::chrono::seconds(20));
        ASSERT_TRUE(ran) << ran.error().message;
        EXPECT_TRUE(ran->status.success());
        EXPECT_EQ(ran->out, std::string(testing::kStandInVersion) + "\n");
        EXPECT_EQ(qn::testing::read_file(tool_folder() / "_version"), "b-test");
        std::lock_guard lock(mutex);
        // At least one report has to come between the first and the last.
        ASSERT_GE(events.size(), 3u);
        for (const auto& e : events) {
            EXPECT_EQ(e.model, "llama");
            EXPECT_EQ(e.asset, "Движок llama.cpp");
            EXPECT_EQ(e.total, 1u);
            // -1.0 is accepted beside the range 0 to 1, but neither the first nor the last report
            // may carry it.
            EXPECT_TRUE(e.ratio == -1.0 || (e.ratio >= 0.0 && e.ratio <= 1.0)) << e.ratio;
        }
        EXPECT_EQ(events.front().ratio, 0.0);
        EXPECT_EQ(events.front().done, 0u);
        EXPECT_EQ(events.back().ratio, 1.0);
        EXPECT_EQ(events.back().done, 1u);
    }

    // The intact archive that most cases both vouch for and serve.
    std::string zip;
    milliseconds stall_limit{60000};
    // Guards `events`, `pauses` and `on_pause`, which the callbacks may touch from an
    // installation's own thread.
    std::mutex mutex;
    std::vector<Event> events;
    std::vector<milliseconds> pauses;
    // Runs at each pause, that is between two attempts; cases use it to repair the server before
    // the retry.
    std::function<void()> on_pause;
};

// Each row describes what two sources serve and what must follow: the result, the Range header of
// every request, the journal lines, the number of pauses and the files left behind. The mirror
// comes first in the catalogue and upstream second.
TEST_F(ToolInstallTest, SourcesChecksAndUnpacking) {
    const std::size_t half = zip.size() / 2;
    std::string tampered = zip;
    // Flips bits in one byte and keeps the length, so the size check passes and only the digest
    // can tell.
    tampered[zip.size() / 3] ^= 0x5a;
    // A gzip tar whose program is not executable in the archive.
    const fs::path laid = root->dir / "tar";
    write_file(laid / "build/bin/llama-server", testing::stand_in_program());
    write_file(laid / "build/bin/libggml.so.0", "lib");
    // Takes the execute bit away, so `expect_installed` can run the program only if the
    // installation puts it back.
    fs::permissions(laid / "build/bin/llama-server", fs::perms::owner_read | fs::perms::owner_write);
    const std::string tgz = models::testing::tgz_of(laid, root->dir / "made.tgz");
    const fs::path abs = root->dir / "abs";
    // The library is worth keeping but the program is absent, so this archive fails later than the
    // next one, in which nothing is kept, and leaves the library behind.
    const std::string no_program = testing::zip_archive(
        root->dir.path(), {{"build/bin/libggml.so", "lib"}, {"build/LICENSE", "MIT"}});
    const std::string windows_only = testing::zip_archive(
        root->dir.path(), {{"build/llama-server.exe", "MZ"}, {"build/README.md", "R"}});
    // Each member tries a different way out of the tool folder: a link to the victim file, an
    // absolute path, one step up, and a name whose "x/.." cancels out and leaves two steps up.
    const std::string hostile = testing::zip_archive(
        root->dir.path(), {{"llama-server", (root->dir / "victim").string(), true},
                           {(abs / "llama-server").string(), testing::stand_in_program()},
                           {"../llama-server", testing::stand_in_program()},
                           {"x/../../../libx.so", "lib"}});
    // Writing through the link would overwrite this file; its content is compared at the end.
    write_file(root->dir / "victim", "the user's");
    fakes::FakeService untrusted;
    std::vector<std::string> cutting{""};
    // Every attempt gains 40 bytes and the next asks for the rest: no range, then bytes=40-,
    // bytes=80- and, with 30 attempts, bytes=1160- at last. The archive must be longer than 1200
    // bytes, or the mirror would manage to deliver it.
    for (int k = 1; k < kToolAttemptsPerUrl; ++k) cutting.push_back(fmt::format("bytes={}-", 40 * k));

    struct Case {
        const char* name;
        std::string asset;    // the archive's file name
        // Size and digest in the catalogue come from this, while `serve` decides what is really
        // sent; the checks fail where the two differ.
        std::string archive;  // what the catalogue vouches for
        // Gets the request paths of the two sources, not full addresses.
        std::function<void(const std::string& mirror, const std::string& upstream)> serve;
        std::string error;  // empty: installed
        // One entry per request: an empty string is a request without a Range header, an empty
        // list means no request at all.
        std::vector<std::string> mirror_ranges;
        std::vector<std::string> upstream_ranges;
        std::vector<std::string> journal;  // {A} the archive, {P} the double's host, {H} half the archive
        std::size_t pauses = 0;
        // In sorted order, as `names_in` returns it.
        std::vector<std::string> left;  // the tool folder afterwards
        bool untrusted_mirror = false;
        milliseconds stall{60000};
    };
    const std::string manual = " — поставьте вручную: https://code.example/llama/releases/tag/b-test";
    // A successful installation leaves no archive and no partial file beside these.
    const std::vector<std::string> installed = {"_version", "libggml.so", "llama-server"};
    // A status, a bad digest or a source without a single byte moves on to the next address with
    // no pause; only a connection that broke after delivering something is tried again. When all
    // sources fail, the last one's error is reported. `_archive.url` stays after a failure by
    // status or certificate, but not after a digest failure on the last source.
    const std::vector<Case> cases = {
        {"the mirror answers 404, upstream delivers", "llama.zip", zip,
         [&](const std::string& m, const std::string& u) {
             fake->answer("GET", m, {404, "gone", "text/plain"});
             fake->serve_file(u, fakes::FileRoute(zip));
         },
         "", {""}, {""},
         {"{A}: {P} не отдал (http:404), следующий адрес", "{A}: получен с {P}, sha256 сошлась"}, 0, installed},
        {"a gzip tar from the mirror", "llama.tar.gz", tgz,
         [&](const std::string& m, const std::string&) { fake->serve_file(m, fakes::FileRoute(tgz)); },
         "", {""}, {}, {"{A}: получен с {P}, sha256 сошлась"}, 0, {"_version", "libggml.so.0", "llama-server"}},
        {"cut at half, resumed with 206 on the same source", "llama.zip", zip,
         [&](const std::string& m, const std::string&) {
             // Shared, not copied, because the hook has to change the very route the server is
             // already using. The first attempt stops at half, the hook lifts the cut during the
             // pause, and the second attempt gets the remainder.
             auto route = std::make_shared<fakes::FileRoute>(zip);
             route->cut_after = half;
             fake->serve_file(m, route);
             on_pause = [route] { route->cut_after.reset(); };
         },
         "", {"", "bytes={H}-"}, {}, {"{A}: докачка с {H} байт (206)"}, 1, installed},
        {"a 200 to the range starts over", "llama.zip", zip,
         [&](const std::string& m, const std::string&) {
             auto route = std::make_shared<fakes::FileRoute>(zip);
             route->cut_after = half;
             // The server answers the range request with 200 and the whole file. Appending that to
             // the half already on disk would spoil the archive, so the half must be thrown away
             // first.
             route->ignore_range = true;
             fake->serve_file(m, route);
             on_pause = [route] { route->cut_after.reset(); };
         },
         "", {"", "bytes={H}-"}, {}, {"{A}: сервер не продолжает (200) — с нуля, хвост {H} байт убран"}, 1, installed},
        {"a source that keeps cutting is left after 30 attempts", "llama.zip", zip,
         [&](const std::string& m, const std::string& u) {
             fakes::FileRoute route(zip);
             // No hook lifts this cut, so the mirror uses up all its attempts and upstream then
             // sends the file whole.
             route.cut_after = 40;
             fake->serve_file(m, route);
             fake->serve_file(u, fakes::FileRoute(zip));
         },
         "", cutting, {""}, {"{A}: {P} не отдал (net:"}, 29, installed},
        {"a source that sends no byte is left at once", "llama.zip", zip,
         [&](const std::string& m, const std::string& u) {
             fakes::FileRoute route(zip);
             // Nothing is ever sent, so there is no progress to build on and one attempt is
             // enough. The limit for this row is 300 ms, which the journal line gives as 1 second.
             route.stall_after = 0;
             fake->serve_file(m, route);
             fake->serve_file(u, fakes::FileRoute(zip));
         },
         "", {""}, {""}, {"{A}: 1 с без единого байта — обрыв, докачается с 0", "{A}: {P} не отдал (net:timeout)"}, 0,
         installed, false, milliseconds(300)},
        {"a wrong digest on the mirror, then upstream from zero", "llama.zip", zip,
         [&](const std::string& m, const std::string& u) {
             fake->serve_file(m, fakes::FileRoute(tampered));
             // Upstream is asked without a range: bytes that failed the digest must not be carried
             // over to another source.
             fake->serve_file(u, fakes::FileRoute(zip));
         },
         "", {""}, {""}, {"{A}: контрольная сумма не сошлась", "{A}: {P} не отдал (dl:sum:{A}), следующий адрес"}, 0,
         installed},
        {"a wrong digest, then a status: the archive is gone, the status is named", "llama.zip", zip,
         [&](const std::string& m, const std::string& u) {
             fake->serve_file(m, fakes::FileRoute(tampered));
             fake->answer("GET", u, {404, "gone", "text/plain"});
         },
         "сервер ответил 404" + manual, {""}, {""}, {}, 0, {"_archive.url"}},
        {"a shorter archive fails the size check", "llama.zip", zip,
         [&](const std::string& m, const std::string& u) {
             // The response itself is complete, only 10 bytes short of the catalogue's size, so it
             // is no broken connection to resume but a failed check.
             fake->serve_file(m, fakes::FileRoute(zip.substr(0, zip.size() - 10)));
             fake->serve_file(u, fakes::FileRoute(zip.substr(0, zip.size() - 10)));
         },
         "dl:sum:llama.zip", {""}, {""}, {"{A}: {P} не отдал (dl:sum:{A})"}, 0, {}},
        {"a refused certificate ends the installation", "llama.zip", zip,
         [&](const std::string& m, const std::string& u) {
             // Upstream could deliver here, yet it must not be asked: a refused certificate stops
             // everything instead of counting as one more failed source.
             untrusted.serve_file(m, fakes::FileRoute(zip));
             fake->serve_file(u, fakes::FileRoute(zip));
         },
         "net:cert", {}, {}, {}, 0, {"_archive.url"}, true},
        {"both sources answer a status", "llama.zip", zip,
         [&](const std::string& m, const std::string& u) {
             fake->answer("GET", m, {500, "no", "text/plain"});
             fake->answer("GET", u, {404, "gone", "text/plain"});
         },
         "сервер ответил 404" + manual, {""}, {""}, {"{P} не отдал (http:500)", "{P} не отдал (http:404)"}, 0,
         {"_archive.url"}},
        {"an archive without the program", "llama.zip", no_program,
         [&](const std::string& m, const std::string&) { fake->serve_file(m, fakes::FileRoute(no_program)); },
         "в архиве нет llama-server" + manual, {""}, {}, {}, 0, {"libggml.so"}},
        {"an archive with nothing to keep", "llama.zip", windows_only,
         [&](const std::string& m, const std::string&) { fake->serve_file(m, fakes::FileRoute(windows_only)); },
         "в архиве не нашлось программ" + manual, {""}, {}, {}, 0, {}},
        {"a link, an absolute name and climbing names are placed nowhere", "llama.zip", hostile,
         [&](const std::string& m, const std::string&) { fake->serve_file(m, fakes::FileRoute(hostile)); },
         "в архиве не нашлось программ" + manual, {""}, {}, {}, 0, {}},
        {"an archive that cannot be read", "llama.zip", "not a zip at all",
         [&](const std::string& m, const std::string&) { fake->serve_file(m, fakes::FileRoute("not a zip at all")); },
         "архив не читается (Not a zip archive)", {""}, {}, {}, 0, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        forget();
        // Has to be set before `install()`, which builds its clock from the field.
        stall_limit = c.stall;
        // The row number keeps the paths apart, so a route or a request of one case cannot be
        // taken for another's.
        const std::string m = fmt::format("/m/{}/{}", i, c.asset);
        const std::string u = fmt::format("/u/{}/{}", i, c.asset);
        const std::string mirror_url =
            c.untrusted_mirror ? fmt::format("https://localhost:{}{}", untrusted.port(), m) : file_url(m);
        use_tool_catalog(ToolCatalog{testing::test_tool(c.asset, c.archive, {mirror_url, file_url(u)})});
        // Comes after `forget()`, which would wipe the hook that some rows set here.
        c.serve(m, u);
        const auto result = install();
        if (c.error.empty()) {
            expect_installed(result);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.error);
        }
        // Fills in what is known only at run time: the port of the double and half the size of the
        // archive.
        auto expand = [&](const std::string& text) {
            return replaced(replaced(replaced(text, "{A}", c.asset), "{P}", fmt::format("localhost:{}", fake->port())),
                            "{H}", std::to_string(half));
        };
        std::vector<std::string> mirror_ranges;
        for (const auto& r : c.mirror_ranges) mirror_ranges.push_back(expand(r));
        EXPECT_EQ(ranges(m), mirror_ranges);
        EXPECT_EQ(ranges(u), c.upstream_ranges);
        for (const auto& line : c.journal) EXPECT_TRUE(journal_has(expand(line))) << expand(line);
        EXPECT_EQ(pauses.size(), c.pauses);
        // Every wait has the same length; it does not grow with the number of attempts.
        for (const auto& p : pauses) EXPECT_EQ(p, kToolRetryPause);
        EXPECT_EQ(names_in(tool_folder()), c.left);
    }
    // Nothing of the hostile archive reached a place outside the tool folder.
    EXPECT_FALSE(fs::exists(abs));
    // Where "../llama-server" would have landed.
    EXPECT_FALSE(fs::exists(tools() / "llama-server"));
    // Where the name with two remaining steps up would have landed.
    EXPECT_FALSE(fs::exists(root->files() / "libx.so"));
    EXPECT_EQ(qn::testing::read_file(root->dir / "victim"), "the user's");
}

// The archive's state on disk is all an installation leaves: killed with
// SIGKILL halfway, the next one asks for the rest and finishes.
TEST_F(ToolInstallTest, KilledMidwayTheNextInstallationResumes) {
    const std::size_t half = zip.size() / 2;
    auto route = std::make_shared<fakes::FileRoute>(zip);
    // The server sends exactly half and then holds the connection open, so the child is stopped at
    // a known byte count and not at a random moment.
    route->stall_after = half;
    fake->serve_file("/k/llama.zip", route);
    const auto entry = testing::test_tool("llama.zip", zip, {file_url("/k/llama.zip")});
    const fs::path catalogue = root->dir / "catalogue.json";
    // The child is a separate process and does not see `use_tool_catalog`, so it reads its
    // catalogue from a file. Building that from `entry` gives both processes the same digest and
    // address, without which the second could not continue the first one's archive.
    const base::json::Value asset = {{"version", "b-test"},
                                     {"asset", "llama.zip"},
                                     {"sha256", entry.linux_x64.sha256},
                                     {"urls", entry.linux_x64.urls},
                                     {"size", zip.size()}};
    write_file(catalogue, base::json::write(base::json::Value{
                              {"tools", {{{"id", "llama"}, {"program_stem", "llama-server"}, {"linux_x64", asset}}}}}));

    base::ProcessSpec spec;
    spec.program = QN_TOOL_INSTALL_CHILD;
    spec.args = {(root->dir / "config").string(), catalogue.string(), "llama"};
    // Points the child at the double and at its certificate authority, as the fixture's settings
    // in this process do not carry over.
    spec.env_set = {{"QN_SERVICE_HOST", host()}, {"QN_SERVICE_PIN", "127.0.0.1"},
                    {"QN_SERVICE_CA", fake->ca_file().string()}};
    auto child = base::Child::spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    const fs::path part = tool_folder() / "_archive.part";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends in one of three ways: half has arrived, a minute has passed, or the child has exited
    // early. The check below tells the first from the other two.
    while (models::file_bytes(part) < half && std::chrono::steady_clock::now() < deadline && !child->try_wait()) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_EQ(models::file_bytes(part), half) << "the child did not get halfway: "
                                              << child->finish_output(milliseconds(100)).first.bytes;
    ASSERT_TRUE(child->kill());
    // Waits until the process is really gone, so it cannot write to the folder during the next
    // installation.
    ASSERT_TRUE(child->wait_for(std::chrono::seconds(10)));
    // The address is kept beside the partial file and survives the kill, so it is known where
    // those bytes came from.
    EXPECT_EQ(qn::testing::read_file(tool_folder() / "_archive.url"), file_url("/k/llama.zip"));

    // Lets the same route deliver the rest now; without this the second installation would stall
    // as well.
    route->stall_after.reset();
    use_tool_catalog(ToolCatalog{entry});
    expect_installed(install());
    // The first request is the child's, the second comes from this process and starts at the byte
    // where the child was killed.
    EXPECT_EQ(ranges("/k/llama.zip"), (std::vector<std::string>{"", fmt::format("bytes={}-", half)}));
    EXPECT_TRUE(journal_has(fmt::format("llama.zip: докачка с {} байт (206)", half)));
}

// One installation per tool: a second one asked for while the first runs
// makes no request of its own and answers the first one's result.
TEST_F(ToolInstallTest, ASecondInstallationOfTheSameToolAnswersTheFirstOnesResult) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the response back until the test releases it, so the first installation is certainly
    // still running when the second is asked for.
    fake->handle("GET", "/slow/llama.zip", [&, released](const httplib::Request&, httplib::Response& res) {
        released.wait();
        res.status = 200;
        res.set_content(zip, "application/zip");
    });
    use_tool_catalog(ToolCatalog{testing::test_tool("llama.zip", zip, {file_url("/slow/llama.zip")})});
    // A promise takes one value only, so a callback called twice would throw instead of passing
    // unnoticed.
    std::promise<base::Result<std::string>> first;
    std::promise<base::Result<std::string>> second;
    tool_install(ToolInstallArgs{"llama"}, progress(), [&](const base::Result<std::string>& r) { first.set_value(r); },
                 clock());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Wait for the request to reach the server; before that the second call might come ahead of
    // the first one's download.
    while (fake->received("/slow/llama.zip").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_EQ(fake->received("/slow/llama.zip").size(), 1u);
    tool_install(ToolInstallArgs{"llama"}, progress(), [&](const base::Result<std::string>& r) { second.set_value(r); },
                 clock());
    auto second_answer = second.get_future();
    // A timeout is the expected outcome: the second caller must get no answer while the first
    // download is held.
    EXPECT_EQ(second_answer.wait_for(milliseconds(200)), std::future_status::timeout) << "answered before the first";
    release.set_value();
    auto first_answer = first.get_future();
    ASSERT_EQ(first_answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(second_answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto a = first_answer.get();
    const auto b = second_answer.get();
    expect_installed(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, *a);
    // Still one request after both have been answered, so the second result was not downloaded
    // separately.
    EXPECT_EQ(fake->received("/slow/llama.zip").size(), 1u);
}

}  // namespace
}  // namespace qn::ai
