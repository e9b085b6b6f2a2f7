/*
 * Drives the ffmpeg download and install against a loopback double of the service. A fetch reads
 * the manifest, or falls back to the built-in build, downloads the archive into ffmpeg.next,
 * compares its digest, unpacks it there and renames the folder to ffmpeg. The fixture holds the
 * folders, the state and the double; the cases judge a fetch by the files left, the requests
 * received, the journal lines and short error codes. FetchHooks replace the download, the rename
 * and the sleep where a real failure would be hard to cause. The fixture's subclasses change just
 * the archive's layout.
 */
#include "media/encoder/tool_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "app/dispatch/reply.h"
#include "base/file_io.h"
#include "fakes/fake_ffmpeg_builds.h"
#include "media/encoder/resolution.h"
#include "media/encoder/tool_places.h"
#include "media/encoder/tool_status.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using fakes::FakeFfmpegBuilds;

// Compared letter for letter with the journal. A 503 puts its own line before this one, while an
// unreadable manifest leaves this line alone.
const std::string fallback_line = "ffmpeg: ручка не ответила — берётся встроенная тройка";

// Starts from default switches at each call, so a case turns on just what its change names and
// nothing carries over from the case before.
template <class F>
FakeFfmpegBuilds::Switches with(F change) {
    FakeFfmpegBuilds::Switches switches;
    change(switches);
    return switches;
}

// Looks at the owner's execute bit instead of asking whether the caller may run the file, so the
// answer does not depend on the user running the tests. Mode 0755 & 0100 is non-zero, 0644 & 0100
// is 0. The S_ISREG check keeps out folders, whose execute bit means something else.
bool executable(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0100) != 0;
}

class Install : public net::testing::ServiceTest {
protected:
    // The base class comes first because the builds double is made from its fake. TearDown goes
    // the other way and drops builds before the base class ends.
    void SetUp() override {
        ServiceTest::SetUp();
        // The built-in build has an empty digest here, so it can be offered by version and size
        // but not installed.
        configure_builtin_build(BuiltinBuildSettings{"2026-09-22", "/assets/ffmpeg/builtin.zip", "", 128115990});
        builds = std::make_unique<FakeFfmpegBuilds>(*fake, layout());
    }
    void TearDown() override {
        configure_builtin_build(std::nullopt);
        builds.reset();
        ServiceTest::TearDown();
    }
    // Called from SetUp, not from a constructor, so an override in a subclass is reached; a
    // virtual call made during construction would stop at this version.
    virtual fakes::FfmpegArchiveLayout layout() { return {}; }

    // Points the service at a loopback port with no listener. The name is resolved by the pinned
    // address, so the connection fails without a request leaving the machine.
    void point_at_nothing() {
        net::ServiceSettings s;
        s.host = std::string(net::testing::kTestHost) + ":" + std::to_string(fakes::closed_port());
        s.pinned_address = "127.0.0.1";
        s.default_resolve = s.host + ":127.0.0.1";
        net::configure_service(s);
    }

    base::Result<std::string> fetch(const FetchHooks& hooks = FetchHooks::real()) {
        // The list then holds the progress of one fetch, which the check for rising values needs.
        ratios.clear();
        return ffmpeg_fetch(env, state, [this](double r) { ratios.push_back(r); }, hooks);
    }

    fs::path install() const { return f.data / "ffmpeg"; }
    // Sits beside the install folder, so that a rename can put the finished build in place without
    // copying it.
    fs::path staging() const { return f.data / "ffmpeg.next"; }
    std::size_t archive_requests() const { return fake->received(FakeFfmpegBuilds::archive_path).size(); }

    MediaFolders f;
    // Made from f, so f has to be declared above it: members are initialised in the order of
    // declaration.
    MediaEnv env = f.env();
    FfmpegState state;
    std::unique_ptr<FakeFfmpegBuilds> builds;
    std::vector<double> ratios;
};

TEST_F(Install, TheManifestIsAskedForTheLinuxBuild) {
    const FfmpegBuild build = fetch_ffmpeg_manifest();
    EXPECT_EQ(build, (FfmpegBuild{builds->version(), builds->archive_url(host()), builds->sha256(),
                                  builds->archive().size()}));
    const auto asked = fake->received(FakeFfmpegBuilds::manifest_path);
    ASSERT_EQ(asked.size(), 1u);
    // The query is compared as a whole, so an added parameter or another order fails.
    EXPECT_EQ(asked[0].query, "target=linux&arch=x86_64");
    EXPECT_EQ(asked[0].headers.at("user-agent"), "QN-Veduzade");
    builds->set(with([](auto& w) { w.size_as_bytes = true; }));
    EXPECT_EQ(fetch_ffmpeg_manifest(), build) << "\"bytes\" stands for \"size\"";
    // A usable manifest writes nothing to the journal; a line here would mean the fallback was
    // taken.
    EXPECT_TRUE(journal_texts().empty());
}

TEST_F(Install, AnUnusableManifestGivesTheBuiltInBuild) {
    // The settings hold a path alone; the expected address has the service's host put before it.
    const FfmpegBuild builtin{"2026-09-22", "https://" + host() + "/assets/ffmpeg/builtin.zip", "", 128115990};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {"503", [&] { builds->set(with([](auto& w) { w.manifest = FakeFfmpegBuilds::Manifest::status_503; })); },
         {"ffmpeg: сервер ответил 503", fallback_line}},
        {"garbage", [&] { builds->set(with([](auto& w) { w.manifest = FakeFfmpegBuilds::Manifest::garbage; })); }, {fallback_line}},
        {"blank digest", [&] { builds->set(with([](auto& w) { w.manifest = FakeFfmpegBuilds::Manifest::blank_digest; })); }, {fallback_line}},
    };
    for (const auto& c : cases) {
        // The whole journal is compared, so lines of the previous case have to go first.
        net::netlog_clear();
        c.arrange();
        EXPECT_EQ(fetch_ffmpeg_manifest(), builtin) << c.name;
        EXPECT_EQ(journal_texts(), c.journal) << c.name;
    }
    net::netlog_clear();
    point_at_nothing();
    const FfmpegBuild unreachable = fetch_ffmpeg_manifest();
    EXPECT_EQ(unreachable.version, "2026-09-22");
    EXPECT_EQ(unreachable.sha256, "");
    // Just the last line is pinned, whatever the failed connection wrote before it.
    EXPECT_EQ(journal_texts().back(), fallback_line);
    // The missing digest stops the fetch before the staging folder is made, so nothing unchecked
    // is ever downloaded.
    EXPECT_EQ(fetch().error().message, "ffmpeg:unset") << "the built-in build has no digest yet";
    EXPECT_FALSE(fs::exists(staging())) << "nothing is touched";
}

TEST(Manifest, ReadsTheObjectAndTheArrayForm) {
    struct Case {
        const char* text;
        std::optional<FfmpegBuild> build;
    };
    // Missing fields read as empty or 0 and unknown keys are passed over. Size and bytes are one
    // field, so giving both is a repeat and is refused like a second url. The array form goes by
    // position and takes up to four values. Blanks may follow the document, other text may not.
    const Case cases[] = {
        {R"({"version":"v","url":"u","sha256":"s","size":5})", FfmpegBuild{"v", "u", "s", 5}},
        {R"({"version":"v","url":"u","sha256":"s","bytes":5,"extra":[1]}  )", FfmpegBuild{"v", "u", "s", 5}},
        {R"({"url":"u"})", FfmpegBuild{"", "u", "", 0}},
        {R"(["v","u","s",7])", FfmpegBuild{"v", "u", "s", 7}},
        {R"(["v","u"])", FfmpegBuild{"v", "u", "", 0}},
        {R"(["v","u","s",7,8])", std::nullopt},
        {R"({"url":"u","url":"w"})", std::nullopt},
        {R"({"size":1,"bytes":1})", std::nullopt},
        {R"({"size":-1})", std::nullopt},
        {R"({"size":1.5})", std::nullopt},
        {R"({"version":null})", std::nullopt},
        {R"({"url":"u"} x)", std::nullopt},
        {R"("u")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_ffmpeg_manifest(c.text), c.build) << c.text;
}

TEST_F(Install, TheOfferTellsWhatIsThereAndWhatIsOffered) {
    auto offer = ffmpeg_offer(env, state);
    ASSERT_TRUE(offer) << offer.error().message;
    // A program is found, yet neither folder has a version file: have is true with have_version
    // null, and without a version to compare there is no update.
    EXPECT_EQ(app::to_json_text(*offer),
              "{\"have\":true,\"can_download\":true,\"version\":\"2026-10-01\",\"bytes\":" +
                  std::to_string(builds->archive().size()) + ",\"have_version\":null,\"update\":false}");
    struct Case {
        const char* name;
        fs::path folder;
        std::string text;
        std::optional<std::string> have_version;
        bool update;
    };
    // The version is read without the blanks around it, so " 2026-10-01\n" equals the offered
    // 2026-10-01 and gives no update. A file of blanks alone reads as no version, not as an old
    // one.
    const Case cases[] = {
        {"the same version with blanks", install(), " 2026-10-01\n", "2026-10-01", false},
        {"an older download", install(), "2026-01-01", "2026-01-01", true},
        {"an older copy in the settings folder", f.config / "ffmpeg", "2025-05-05", "2025-05-05", true},
        {"a blank version file", install(), " \n", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Both folders are cleared so that one version file at a time can answer.
        fs::remove_all(install());
        fs::remove_all(f.config);
        write_text(c.folder / "version.txt", c.text);
        offer = ffmpeg_offer(env, state);
        EXPECT_EQ(offer->have_version, c.have_version) << c.name;
        EXPECT_EQ(offer->update, c.update) << c.name;
    }
    // The service away: the built-in build, which has no digest yet.
    point_at_nothing();
    offer = ffmpeg_offer(env, state);
    // An offer is still made, with the built-in version and size, but a build without a digest
    // cannot be downloaded.
    EXPECT_FALSE(offer->can_download);
    EXPECT_FALSE(offer->update);
    EXPECT_EQ(offer->version, "2026-09-22");
    EXPECT_EQ(offer->bytes, 128115990u);
    // Without a data folder there is no place to install to, so the offer is an error and not an
    // empty answer.
    env.local_data_dir = {};
    EXPECT_EQ(ffmpeg_offer(env, state).error().message, no_data_folder);
}

TEST_F(Install, AFetchInstallsTheProgramsAndTheNextUseFindsThem) {
    // Hides the machine's own ffmpeg, so the status at the end has to come from the installed
    // copy.
    SearchPath path((f.dir / "nothing").string());
    write_text(f.config / "ffmpeg/ffmpeg", "an older copy");
    // Plants remembered tools from an older place. If the fetch left them in the state, the status
    // below would report the old origin instead of download.
    state.store_tools(FfmpegTools{"/old/ffmpeg", "/old/ffprobe", "old", "settings", "-filter_complex_script"});
    // The digest arrives in upper-case hex and must still match.
    builds->set(with([](auto& w) { w.digest_upper = true; }));
    auto installed = fetch();
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(*installed, (install() / "ffmpeg").string());
    EXPECT_TRUE(executable(install() / "ffmpeg"));
    EXPECT_TRUE(executable(install() / "ffprobe"));
    EXPECT_EQ(read_text(install() / "version.txt"), "2026-10-01");
    EXPECT_EQ(read_text(install() / "LICENSE.txt"), ffmpeg_notice());
    EXPECT_FALSE(fs::exists(install() / "README.txt"));
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(f.config / "ffmpeg")) << "the older copy goes after a successful fetch";
    ASSERT_GE(ratios.size(), 3u);
    EXPECT_EQ(ratios.front(), 0.0);
    EXPECT_EQ(ratios.back(), 1.0);
    // Progress may repeat a value but must not go back.
    for (std::size_t i = 1; i < ratios.size(); ++i) EXPECT_GE(ratios[i], ratios[i - 1]);

    const FfmpegStatus status = ffmpeg_status(env, state);
    EXPECT_TRUE(status.available);
    EXPECT_EQ(status.origin, "download");
    EXPECT_EQ(status.version, "ffmpeg version qn-stand-in");
}

TEST_F(Install, AnInterruptedDownloadResumesWithARange) {
    // The double breaks off after 100 bytes, as a lost connection would.
    builds->archive_route().cut_after = 100;
    auto cut = fetch();
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().message.starts_with("net:")) << cut.error().message;
    // The version is stored beside the part; the next fetch needs it to know that the part belongs
    // to the build now offered.
    EXPECT_EQ(read_text(staging() / "_version"), "2026-10-01");
    EXPECT_EQ(fs::file_size(staging() / "_archive.part"), 100u);
    builds->archive_route().cut_after.reset();
    ASSERT_TRUE(fetch());
    const auto asked = fake->received(FakeFfmpegBuilds::archive_path);
    ASSERT_EQ(asked.size(), 2u);
    // Bytes 0 to 99 are on disk, so the request starts at offset 100. The two requests counted
    // above are the cut one and this one.
    EXPECT_EQ(asked[1].headers.at("range"), "bytes=100-");
}

TEST_F(Install, ACompletePartIsHashedInsteadOfDownloadedAgain) {
    // Writes both files, since a part without a matching version is thrown away.
    const auto complete_part = [&] {
        write_text(staging() / "_version", "2026-10-01");
        write_text(staging() / "_archive.part", builds->archive());
    };
    // The manifest names the size: the part is as long as the build.
    complete_part();
    ASSERT_TRUE(fetch());
    EXPECT_EQ(archive_requests(), 0u);
    // Without a size the range asks past the end, and 416 is the answer.
    fs::remove_all(install());
    // The finished part can no longer be recognised by its length, so the fetch has to ask the
    // server.
    builds->set(with([](auto& w) { w.announce_size = false; }));
    complete_part();
    auto installed = fetch();
    ASSERT_TRUE(installed) << installed.error().message;
    const auto asked = fake->received(FakeFfmpegBuilds::archive_path);
    ASSERT_EQ(asked.size(), 1u);
    // The first missing byte has the offset of the archive's full size, which lies just past its
    // end. The refusal must be taken as a finished part and lead to the digest check.
    EXPECT_EQ(asked[0].headers.at("range"), "bytes=" + std::to_string(builds->archive().size()) + "-");
    // A part of another version is thrown away first.
    write_text(staging() / "_version", "2020-01-01");
    write_text(staging() / "_archive.part", "junk");
    ASSERT_TRUE(fetch());
    // No range header means a download from the start. Had the 4 bytes of junk been kept, the
    // request would have said bytes=4-.
    EXPECT_EQ(fake->received(FakeFfmpegBuilds::archive_path).back().headers.count("range"), 0u);
}

TEST_F(Install, AWrongDigestDeletesTheStagingFolder) {
    builds->set(with([](auto& w) { w.wrong_digest = true; }));
    EXPECT_EQ(fetch().error().message, "ffmpeg:sum");
    // The part has to go as well: a later fetch would otherwise resume from, or hash again, the
    // same wrong bytes.
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(install()));
    EXPECT_EQ(journal_texts().back(), "ffmpeg: сумма не сошлась, скачанное удалено");
}

TEST_F(Install, AFullDiskIsTold) {
    FetchHooks hooks = FetchHooks::real();
    // Fails with ENOSPC before writing anything, so what is left in staging was put there ahead of
    // the download.
    hooks.download = [](net::HttpRequest, const fs::path&, std::string_view, const net::DlProgress&)
        -> std::expected<net::DlDone, net::DlError> { return std::unexpected(net::DlError::of_errno(ENOSPC)); };
    EXPECT_EQ(fetch(hooks).error().message, "ffmpeg:disk");
    EXPECT_TRUE(fs::exists(staging() / "_version")) << "kept for the next attempt";
}

TEST_F(Install, ARefusedSwapLeavesTheOldBuild) {
    write_text(install() / "version.txt", "old build");
    write_text(f.config / "ffmpeg/ffmpeg", "an older copy");
    // The tries and the waits between them, in order.
    std::vector<std::string> steps;
    FetchHooks hooks = FetchHooks::real();
    // Refuses just the move of the installed folder out of the way; other renames are really
    // carried out. The hook returns 0 for success or an errno value.
    hooks.rename = [&](const fs::path& from, const fs::path& to) {
        if (from == install()) {
            steps.push_back("try");
            return EACCES;
        }
        return base::file_io::rename_path(from, to);
    };
    // Notes the waits instead of sleeping; eleven waits of 250 ms would add 2.75 s to the test.
    hooks.sleep = [&](std::chrono::milliseconds wait) { steps.push_back("wait " + std::to_string(wait.count())); };
    EXPECT_EQ(fetch(hooks).error().message, "ffmpeg:denied");
    // Twelve tries with a wait between neighbours make 1 + 11 * 2 = 23 steps. The list ends with a
    // try, as a wait after the last one would be useless.
    std::vector<std::string> spaced{"try"};
    for (int i = 1; i < 12; ++i) spaced.insert(spaced.end(), {"wait 250", "try"});
    EXPECT_EQ(steps, spaced) << "twelve tries, spaced out";
    EXPECT_EQ(read_text(install() / "version.txt"), "old build");
    // A refused swap does not waste the download: the checked and unpacked files stay in staging.
    EXPECT_TRUE(fs::exists(staging() / "ffmpeg")) << "the unpacked build waits";
    EXPECT_TRUE(fs::exists(f.config / "ffmpeg")) << "the older copy stays after a failure";
}

TEST(InstallErrors, RenameRetriesOnlyPassingRefusalsAndErrorsMapByKind) {
    for (int passing : {EACCES, EPERM, EBUSY}) {
        int calls = 0;
        int waits = 0;
        // The first two calls are refused and the third returns 0, so there are 3 calls and 2
        // waits. The comparison adds 1 for a wait of exactly 250 ms, so another length would leave
        // the sum short.
        EXPECT_EQ(rename_with_retry("a", "b", [&](const fs::path&, const fs::path&) { return ++calls < 3 ? passing : 0; },
                                    [&](std::chrono::milliseconds w) { waits += w == 250ms; }),
                  0);
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(waits, 2);
    }
    int calls = 0;
    // EXDEV means the two paths lie on different file systems, which waiting does not change, so
    // the first answer is returned at once. The comma expression counts the call and then yields
    // the error.
    EXPECT_EQ(rename_with_retry("a", "b", [&](const fs::path&, const fs::path&) { return ++calls, EXDEV; },
                                [](std::chrono::milliseconds) {}),
              EXDEV);
    EXPECT_EQ(calls, 1);

    struct Case {
        int errnum;
        std::string text;
    };
    // A full disk and a used-up quota read the same to the user, as do the three kinds of refusal.
    // Other errors keep the system's text and number: EIO becomes Input/output error (os error 5).
    const Case cases[] = {
        {ENOSPC, "ffmpeg:disk"}, {EDQUOT, "ffmpeg:disk"}, {EACCES, "ffmpeg:denied"}, {EPERM, "ffmpeg:denied"},
        {EROFS, "ffmpeg:denied"}, {EIO, "ffmpeg:io:Input/output error (os error 5)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ffmpeg_io_error(c.errnum), c.text);
}

// The override is private here but is still reached, because SetUp calls it through the base
// class, where it is protected.
class InstallFromBin : public Install {
    fakes::FfmpegArchiveLayout layout() override { fakes::FfmpegArchiveLayout l;
        l.folder = "bin/";
        return l; }
};

// The programs are found inside bin/ and placed directly in the install folder, where later
// lookups expect them.
TEST_F(InstallFromBin, ProgramsInAFolderInstallAtTheTop) {
    ASSERT_TRUE(fetch());
    EXPECT_TRUE(executable(install() / "ffmpeg"));
    EXPECT_TRUE(executable(install() / "ffprobe"));
    EXPECT_FALSE(fs::exists(install() / "bin"));
}

class InstallWithoutProbe : public Install {
    fakes::FfmpegArchiveLayout layout() override { fakes::FfmpegArchiveLayout l;
        l.with_ffprobe = false;
        return l; }
};

TEST_F(InstallWithoutProbe, AnArchiveWithoutFfprobeIsEmpty) {
    // One missing program makes the archive unusable. Unlike after a full disk, staging is
    // deleted, since trying again with the same archive could not help.
    EXPECT_EQ(fetch().error().message, "ffmpeg:empty");
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(install()));
}

TEST_F(Install, ASecondFetchWaitsForTheFirst) {
    // Holds the first fetch in its manifest request for 400 ms, so the call made 100 ms later
    // meets it still running.
    builds->set(with([](auto& w) { w.manifest_delay = 400ms; }));
    std::vector<base::Result<std::string>> answers;
    std::mutex mutex;
    // The answers may be delivered on another thread than the one that asked, so the list is
    // guarded.
    const auto record = [&](base::Result<std::string> r) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(r));
    };
    std::thread first([&] { ffmpeg_fetch_joined(env, state, {}, record); });
    std::this_thread::sleep_for(100ms);
    ffmpeg_fetch_joined(env, state, {}, record);  // returns at once; answered by the first
    // After the join both answers have been recorded, and the list can be read without the lock.
    first.join();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0]) << answers[0].error().message;
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(*answers[0], *answers[1]);
    // A single manifest request shows that the second caller shared the first fetch and did not
    // start its own.
    EXPECT_EQ(fake->received(FakeFfmpegBuilds::manifest_path).size(), 1u);
}

}  // namespace
}  // namespace qn::media
