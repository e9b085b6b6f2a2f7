// The plug-in commands: a scoped file read whole up to its allowance, and
// the plug-in folder found beside the program.
#include <string>

#include "base/base64.h"
#include "files/plugin/figma_plugin.h"
#include "files/plugin/media_server.h"
#include "files_fixture.h"

namespace qn::files {
namespace {

// Reads files through a scope limited to root_ and looks up the plug-in folder through a callback
// that names the program's folder. The scope is a hook set up before each test, and read_media
// turns a result into one string, so content and refusals are compared alike. The lookup tests
// need no scope: they change the program folder step by step and ask again after each change.
class FigmaPluginTest : public testing::FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        // The root is resolved too, so both sides are compared without links. The closing slash
        // keeps out a sibling whose name merely begins like the root.
        scope_.allows = [this](const fs::path& resolved) {
            return resolved.string().starts_with(fs::canonical(root_).string() + "/");
        };
    }

    std::string read_media(const fs::path& path, std::optional<std::uint64_t> limit = std::nullopt) {
        auto got = figma_read_media(scope_, {path.string(), limit});
        return got ? *got : "error: " + got.error().message;
    }

    AssetScopeHooks scope_;
};

TEST_F(FigmaPluginTest, ReadsAFileWholeUpToItsAllowance) {
    const fs::path exact = root_ / "exact.bin";
    put(exact, std::string(kClipboardAllowance, 'e'));
    // Base64 gives four characters for each group of three bytes begun: 5000 bytes would be 5002 /
    // 3 = 1667 groups, or 6668 characters. A file of exactly the allowance still passes.
    EXPECT_EQ(read_media(exact).size(), (kClipboardAllowance + 2) / 3 * 4);
    put(exact, std::string(kClipboardAllowance + 1, 'e'));
    EXPECT_EQ(read_media(exact), "error: файл 24 МБ — больше отведённого на буфер обмена");

    const fs::path five = root_ / "five.bin";
    put(five, std::string(5000, 'f'));
    // The message shows whole megabytes, so 5000 bytes read as 0.
    EXPECT_EQ(read_media(five, 1000), "error: файл 0 МБ — больше отведённого на буфер обмена");
    EXPECT_EQ(read_media(five, 5000), base::base64::encode(std::string(5000, 'f')));

    const fs::path empty = root_ / "empty.bin";
    put(empty, "");
    // A limit of 0 is a real limit and does not fall back to the default: the empty file passes, a
    // single byte does not.
    EXPECT_EQ(read_media(empty, 0), "");
    put(five, "x");
    EXPECT_EQ(read_media(five, 0), "error: файл 0 МБ — больше отведённого на буфер обмена");

    const std::pair<std::string, std::string> small[] = {{"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}};
    for (const auto& [bytes, text] : small) {
        put(five, bytes);
        EXPECT_EQ(read_media(five), text);
    }
}

TEST_F(FigmaPluginTest, RefusalsOfARead) {
    put(dir_ / "outside.png", "x");
    EXPECT_EQ(read_media(dir_ / "outside.png"), "error: " + std::string(kOutsideScopeText));
    EXPECT_EQ(read_media(root_ / "missing.png"), "error: файл не читается: No such file or directory (os error 2)");
    fs::create_directories(root_ / "folder");
    // The folder lies inside the scope, so it is the reading that fails, with the system's own
    // error text.
    EXPECT_EQ(read_media(root_ / "folder"), "error: файл не читается: Is a directory (os error 21)");
}

TEST_F(FigmaPluginTest, FindsThePluginFolderBesideTheProgram) {
    const fs::path program = dir_ / "program";
    put(program / "QN Veduzade", "");
    const ResourceFolder beside = [&] { return base::Result<fs::path>(program); };
    EXPECT_EQ(error_of(figma_plugin_dir(beside)), kNoPluginText);
    fs::create_directories(program / "figma-plugin");
    // The folder alone is not enough; it must hold manifest.json.
    EXPECT_EQ(error_of(figma_plugin_dir(beside)), kNoPluginText);
    // A folder of that name is accepted as well, so the lookup asks whether the entry exists and
    // not what kind it is.
    fs::create_directories(program / "figma-plugin" / "manifest.json");
    EXPECT_EQ(*figma_plugin_dir(beside), (program / "figma-plugin").string());
    fs::remove(program / "figma-plugin" / "manifest.json");
    put(program / "figma-plugin" / "manifest.json", "{}");
    EXPECT_EQ(*figma_plugin_dir(beside), (program / "figma-plugin").string());

    // An error from the callback is passed on unchanged and not replaced by kNoPluginText.
    const ResourceFolder unknown = [] { return base::Result<fs::path>(base::fail("no executable")); };
    EXPECT_EQ(error_of(figma_plugin_dir(unknown)), "no executable");
}

}  // namespace
}  // namespace qn::files
