// The self-updater against the service double: the configured manifest, the
// signed package streamed beside the executable, and the one-rename install.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <fmt/core.h>

#include "fakes/test_signer.h"
#include "net/net_fixture.h"
#include "update/updater.h"
#include "update_files.h"

namespace qn::update {
namespace {

namespace fs = std::filesystem;
using net::testing::TempDir;

// A file that can't be opened reads as an empty string, so a missing executable shows up as a
// failed comparison of contents.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using testing::write_file;

// The mask drops the file type bits and keeps the permissions plus setuid, setgid and sticky. If
// stat fails, the zeroed struct gives 0, which can't match 0751.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

constexpr const char* kEndpoint = "https://api.qn-veduzade.invalid/v1/updater/{{target}}/{{arch}}/{{current_version}}";

// The tests go through offer, updater_check, download and, where needed, updater_install. The
// check leaves its finding in state, which is all that download() and the install learn about the
// offer, so the check has to come first.
class UpdaterTest : public net::testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        executable = dir / "QN Veduzade";
        write_file(executable, "old program");
        // An unusual mode on purpose: after an install, finding 0751 again shows it was carried
        // over from the old file and isn't a common default such as 0755.
        fs::permissions(executable, fs::perms(0751));
        package = slurp("/bin/true");  // an executable for this processor
        key = minisign_public_key(signer.public_key()).value();
    }

    std::string package_url() const { return "https://" + host() + "/pkg/qn-veduzade"; }

    // Sets up both answers a run needs, the manifest and the package bytes. The version offered is
    // fixed at 0.9.297, while current only selects the manifest path, so it must equal the version
    // later given to updater_check. An empty url means the https address of the served package.
    void offer(const std::string& bytes, const std::string& signature, std::string url = "",
               const std::string& current = "0.9.296") {
        if (url.empty()) url = package_url();
        // fmt turns each doubled brace into a single one. The signature and url go in unescaped,
        // so they must already be fit for a JSON string.
        fake->answer("GET", "/v1/updater/linux/x86_64/" + current,
                     {200, fmt::format(R"({{"version":"0.9.297","notes":"Что нового","platforms":{{"linux-x86_64":)"
                                       R"({{"signature":"{}","url":"{}"}}}}}})",
                                       signature, url)});
        fake->serve_file("/pkg/qn-veduzade", fakes::FileRoute(bytes));
    }

    // Signs through a file in its own folder, which keeps it away from the executable. The file is
    // overwritten on each call, but the returned signature still belongs to the bytes passed in.
    std::string signed_by_test(const std::string& bytes, bool legacy = false) {
        const fs::path file = signing / "pkg";
        write_file(file, bytes);
        return signer.sign(file, legacy);
    }

    // Clears the recorded events first, so a test that downloads twice sees only those of the last
    // call.
    base::Result<fs::path> download() {
        chunks = 0;
        started.reset();
        finished = false;
        DownloadEvents events;
        events.started = [this](std::uint64_t length) { started = length; };
        events.progress = [this](std::uint64_t chunk) { chunks += chunk; };
        events.finished = [this] { finished = true; };
        return updater_download(state, executable, key, events);
    }

    TempDir dir;
    TempDir signing;
    // Built from signing.path(), so signing must stay declared above it: members are initialised
    // in declaration order.
    fakes::TestSigner signer{signing.path()};
    MinisignKey key;
    UpdaterState state;
    fs::path executable;
    std::string package;
    // Empty until the started event arrives, which keeps "never started" apart from a length of 0.
    std::optional<std::uint64_t> started;
    std::uint64_t chunks = 0;
    bool finished = false;
};

TEST_F(UpdaterTest, EndpointIsFilledOnTheRunTimeHost) {
    EXPECT_EQ(updater_manifest_url(kEndpoint, "0.9.296"), "https://" + host() + "/v1/updater/linux/x86_64/0.9.296");
}

TEST_F(UpdaterTest, CheckDownloadAndInstallReplaceTheExecutableInOneRename) {
    offer(package, signed_by_test(package));
    // The spaces around the version must be gone before the address is built, as the manifest is
    // served only under the path ending in 0.9.296.
    auto found = updater_check(state, kEndpoint, " 0.9.296 ");
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "0.9.297");
    EXPECT_EQ((*found)->current_version, "0.9.296");
    EXPECT_EQ((*found)->body, "Что нового");

    auto downloaded = download();
    ASSERT_TRUE(downloaded) << downloaded.error().message;
    EXPECT_EQ(*downloaded, partial_package_path(executable));
    EXPECT_EQ(started, package.size());
    // The progress events carry chunk sizes, not running totals, so their sum must come to the
    // full length.
    EXPECT_EQ(chunks, package.size());
    EXPECT_TRUE(finished);
    EXPECT_EQ(slurp(executable), "old program");  // nothing installed yet

    ASSERT_TRUE(updater_install(state, executable));
    EXPECT_EQ(slurp(executable), package);
    // The contents come from the package, the mode from the file it replaced.
    EXPECT_EQ(mode_of(executable), 0751u);
    EXPECT_FALSE(fs::exists(partial_package_path(executable)));
    EXPECT_FALSE(updater_install(state, executable));  // the package is spent
}

TEST_F(UpdaterTest, LegacySignatureIsAcceptedToo) {
    offer(package, signed_by_test(package, true));
    ASSERT_TRUE(updater_check(state, kEndpoint, "0.9.296"));
    auto downloaded = download();
    EXPECT_TRUE(downloaded) << downloaded.error().message;
}

// The two cases are refused at different steps: the altered bytes fail the signature check during
// the download, while the script is correctly signed and is turned down only by the install.
TEST_F(UpdaterTest, RefusedPackagesAreDeletedAndTheExecutableStays) {
    std::string tampered = package;
    // Flipping one bit keeps the length the same, so only the signature can tell the difference.
    tampered[tampered.size() / 2] ^= 1;
    const std::string not_elf = "#!/bin/sh\necho hi\n";
    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        bool download_fails;
        std::string text;
    };
    const Case cases[] = {
        {"tampered", tampered, signed_by_test(package), true, "The signature verification failed"},
        {"not a program", not_elf, signed_by_test(not_elf), false, "the update package is not a program for this system"},
    };
    for (const auto& c : cases) {
        offer(c.served, c.signature);
        ASSERT_TRUE(updater_check(state, kEndpoint, "0.9.296"));
        auto downloaded = download();
        // Folds both steps into one result, carrying over a download error, so the checks below
        // serve either case; download_fails then tells which step refused.
        base::Result<void> outcome = downloaded ? updater_install(state, executable)
                                                : base::Result<void>(std::unexpected(downloaded.error()));
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(!downloaded, c.download_fails) << c.name;
        EXPECT_EQ(outcome.error().message, c.text) << c.name;
        EXPECT_FALSE(fs::exists(partial_package_path(executable))) << c.name;
        EXPECT_EQ(slurp(executable), "old program") << c.name;
    }
}

TEST_F(UpdaterTest, LeftoverPartialFileNeverResumesIntoANewPackage) {
    // These 100 bytes are a true beginning of the package, so a resumed download would still
    // verify. Only the missing range header below proves that it started afresh.
    write_file(partial_package_path(executable), package.substr(0, 100));
    offer(package, signed_by_test(package));
    ASSERT_TRUE(updater_check(state, kEndpoint, "0.9.296"));
    ASSERT_TRUE(download());
    const auto asked = fake->received("/pkg/qn-veduzade");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].headers.count("range"), 0u);
}

TEST_F(UpdaterTest, FailsBeforeFetchingWhenTheFolderCannotBeWrittenOrTheAddressIsPlain) {
    offer(package, signed_by_test(package));
    ASSERT_TRUE(updater_check(state, kEndpoint, "0.9.296"));
    const fs::path saved = executable;
    // The parent folder doesn't exist, so the partial file can't be created beside the executable.
    executable = dir / "missing" / "QN Veduzade";
    auto downloaded = download();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message, "No such file or directory (os error 2)");
    executable = saved;

    offer(package, signed_by_test(package), "http://" + host() + "/pkg/qn-veduzade");
    ASSERT_TRUE(updater_check(state, kEndpoint, "0.9.296"));
    downloaded = download();
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().message.starts_with("the update package address is not https")) << downloaded.error().message;
    // Covers both attempts above: neither got as far as asking for the package.
    EXPECT_TRUE(fake->received("/pkg/qn-veduzade").empty());
}

TEST_F(UpdaterTest, NothingNewerKeepsNoEntry) {
    offer(package, signed_by_test(package));
    // This check finds 0.9.297 and fills state, so that the second one has an entry to clear.
    // Without it the refusal at the end would prove nothing.
    ASSERT_TRUE(updater_check(state, kEndpoint, "0.9.296"));
    offer(package, signed_by_test(package), "", "0.9.297");
    auto found = updater_check(state, kEndpoint, "0.9.297");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value());
    auto downloaded = download();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().message, "no update to download: check for one first");
}

}  // namespace
}  // namespace qn::update
