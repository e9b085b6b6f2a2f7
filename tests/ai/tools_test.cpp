// The tool catalogue, the tools folder, the lookup of an installed program
// and the status list, the last also through the program's command table.
#include <gtest/gtest.h>

#include "ai/tool_install.h"
#include "ai/tool_test_catalog.h"
#include "ai/tools.h"
#include "app/table_call.h"
#include "common/path_override.h"
#include "tools_fixture.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;
using qn::net::testing::write_file;

// The order counts: tests below read llama at index 0 and sd at index 1 of the status list too.
// The expected platform names are those of Linux, while the Windows and macOS fields are read
// straight from the entry.
TEST_F(ToolsTest, TheBuiltInEntriesAndTheirLinuxAssets) {
    const auto catalog = builtin_tool_catalog();
    ASSERT_EQ(catalog.size(), 2u);
    const auto& llama = catalog[0];
    const auto& sd = catalog[1];
    EXPECT_EQ(llama.id, "llama");
    EXPECT_EQ(llama.label, "Движок llama.cpp");
    EXPECT_EQ(llama.program_file, "llama-server.exe");
    EXPECT_EQ(platform_program(llama), "llama-server");
    EXPECT_EQ(llama.windows_x64.asset, "llama-b11149-bin-win-vulkan-x64.zip");
    EXPECT_EQ(llama.windows_x64.size, 32126960u);
    EXPECT_EQ(llama.release_page, "https://github.com/ggml-org/llama.cpp/releases/tag/b11149");
    const ToolAsset& linux_llama = platform_asset(llama);
    EXPECT_EQ(linux_llama.version, "b11149");
    ASSERT_EQ(linux_llama.urls.size(), 2u);
    // Both addresses are put together from the version and the asset name, so a move to another
    // release has to change these strings in step. The service's host is listed first, GitHub
    // second.
    EXPECT_EQ(linux_llama.urls[0], "https://" + host() + "/assets/tools/llama/b11149/" + linux_llama.asset);
    EXPECT_EQ(linux_llama.urls[1],
              "https://github.com/ggml-org/llama.cpp/releases/download/b11149/" + linux_llama.asset);

    EXPECT_EQ(sd.id, "sd");
    EXPECT_EQ(sd.label, "Движок stable-diffusion.cpp");
    EXPECT_EQ(sd.program_file, "sd-cli.exe");
    EXPECT_EQ(platform_program(sd), "sd-cli");
    EXPECT_EQ(platform_asset(sd).version, "master-908-88411ef");
    EXPECT_FALSE(sd.macos_x64.has_value());
    EXPECT_EQ(sd.macos_arm64.asset, "sd-master-88411ef-bin-Darwin-macOS-26.6.2-arm64.zip");
}

// The refusal comes before the first request and before the tools folder is made. Ids are compared
// by exact case, so LLAMA is as unknown as ffmpeg, while llama and sd are found but stop at the
// missing digest.
TEST_F(ToolsTest, WhatIsNeverInstalledAsksNothingOfTheNetwork) {
    struct Case {
        const char* id;
        std::string error;
    };
    const Case cases[] = {
        {"LLAMA", "неизвестный инструмент: LLAMA"},
        {"ffmpeg", "неизвестный инструмент: ffmpeg"},
        // The compiled-in archives carry no digest in this build.
        {"llama", "«llama-b11149-bin-ubuntu-vulkan-x64.tar.gz» не устанавливается: у архива нет контрольной суммы в "
                  "каталоге"},
        {"sd", "«sd-master-88411ef-bin-Linux-Ubuntu-24.04-x86_64.zip» не устанавливается: у архива нет "
               "контрольной суммы в каталоге"},
    };
    for (const auto& c : cases) {
        auto r = tool_install_run(storage::storage_env(), c.id, {});
        ASSERT_FALSE(r) << c.id;
        EXPECT_EQ(r.error().message, c.error);
    }
    EXPECT_TRUE(fake->received().empty());
    EXPECT_FALSE(fs::exists(tools()));
}

// storage_env() hands out one shared object, so a replaced settings_dir would outlive this test;
// it is saved and put back at the end. The checks in between are EXPECT, which carry on after a
// failure, so the restoring line is still reached.
TEST_F(ToolsTest, WithoutAStorageRoot) {
    // The entry has a digest and an address, so the install below cannot be refused for lack of
    // either; what stops it is the missing root.
    use_tool_catalog(ToolCatalog{testing::test_tool("a.zip", "x", {file_url("/a.zip")})});
    write_file(tool_folder() / "llama-server", "#!/bin/sh\n");
    const auto saved = storage::storage_env().settings_dir;
    storage::storage_env().settings_dir = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(tools_status(storage::storage_env()).error().message, "storage root not set");
    EXPECT_EQ(tool_install_run(storage::storage_env(), "llama", {}).error().message, "storage root not set");
    EXPECT_EQ(installed_tool_exe(storage::storage_env(), "llama"), std::nullopt);
    storage::storage_env().settings_dir = saved;
    EXPECT_TRUE(fake->received().empty());
}

// A tool not installed is taken from the search path; the installed one
// goes first.
TEST_F(ToolsTest, TheSearchPathServesWhatIsNotInstalled) {
    const fs::path bin = root->dir.path() / "bin";
    write_file(bin / "sd-cli", "#!/bin/sh\n");
    write_file(bin / "llama-server", "#!/bin/sh\n");
    fs::permissions(bin / "sd-cli", fs::perms::owner_all);
    fs::permissions(bin / "llama-server", fs::perms::owner_read | fs::perms::owner_write);
    qn::test_support::PathOverride path(bin);
    auto status = tools_status(storage::storage_env());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ((*status)[0].state, "missing") << "a program without the right to run counts";
    // A missing tool still reports a path: its place in the tools folder, not the file in bin that
    // has no right to run.
    EXPECT_EQ((*status)[0].exe, (tool_folder() / "llama-server").string());
    EXPECT_EQ((*status)[1].state, "ready");
    EXPECT_EQ((*status)[1].exe, (bin / "sd-cli").string());
    // The version comes from the _version marker in the tool's own folder; a program found through
    // the search path has no marker there, so the text is empty.
    EXPECT_EQ((*status)[1].version, "");
    EXPECT_EQ(find_tool_exe(storage::storage_env(), "sd"), bin / "sd-cli");
    EXPECT_EQ(find_tool_exe(storage::storage_env(), "llama"), std::nullopt);
    // find_tool_exe falls back to the search path, installed_tool_exe does not: with sd-cli only
    // in bin, the first finds it and the second returns nothing.
    EXPECT_EQ(installed_tool_exe(storage::storage_env(), "sd"), std::nullopt);

    write_file(tools() / "sd" / "sd-cli", "#!/bin/sh\n");
    EXPECT_EQ(find_tool_exe(storage::storage_env(), "sd"), tools() / "sd" / "sd-cli");
    EXPECT_EQ((*tools_status(storage::storage_env()))[1].exe, (tools() / "sd" / "sd-cli").string());
}

// State and version are read independently: the state follows the program file, the version
// follows the marker. A marker without its program therefore gives missing together with b11149.
// The expected missing also needs a search path without these programs, since the status falls
// back to it.
TEST_F(ToolsTest, StatusAndLookupFollowTheDisk) {
    const fs::path llama = tool_folder() / "llama-server";
    const fs::path sd = tools() / "sd" / "sd-cli";
    struct Case {
        const char* name;
        std::function<void()> lay;
        std::string llama_state;
        std::string llama_version;
    };
    const Case cases[] = {
        {"nothing there", [] {}, "missing", ""},
        {"installed", [&] {
             write_file(llama, "#!/bin/sh\n");
             // The marker is trimmed when read: neither the newline here nor the blanks on both
             // sides in the next case reach the reported version.
             write_file(tool_folder() / "_version", "b11149\n");
         }, "ready", "b11149"},
        {"program gone, marker left", [&] { write_file(tool_folder() / "_version", " b11149 "); }, "missing", "b11149"},
        {"a folder in the program's place", [&] { fs::create_directories(llama); }, "missing", ""},
        {"a link to the program", [&] {
             // The link is followed to decide that a program is there, yet the reported path is
             // the link's own, as the check on exe below compares with llama and not with the
             // target.
             write_file(root->dir / "elsewhere/llama-server", "#!/bin/sh\n");
             fs::create_directories(tool_folder());
             fs::create_symlink(root->dir / "elsewhere/llama-server", llama);
         }, "ready", ""},
        {"an unreadable marker", [&] {
             write_file(llama, "#!/bin/sh\n");
             fs::create_directories(tool_folder() / "_version");
         }, "ready", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the wipe the cases would leak into each other: the folder made in the program's
        // place would still be there when the link is created, and create_symlink would throw.
        fs::remove_all(tools());
        c.lay();
        auto status = tools_status(storage::storage_env());
        ASSERT_TRUE(status) << status.error().message;
        ASSERT_EQ(status->size(), 2u);
        const ToolRecord& l = (*status)[0];
        EXPECT_EQ(l.id, "llama");
        EXPECT_EQ(l.state, c.llama_state);
        EXPECT_EQ(l.exe, llama.string());
        EXPECT_EQ(l.version, c.llama_version);
        // The pinned version is the catalogue's and stays the same whatever lies on disk.
        EXPECT_EQ(l.pinned, "b11149");
        EXPECT_EQ((*status)[1].state, "missing");
        EXPECT_EQ((*status)[1].exe, sd.string());
        EXPECT_EQ((*status)[1].pinned, "master-908-88411ef");
        const auto found = installed_tool_exe(storage::storage_env(), "llama");
        EXPECT_EQ(found, c.llama_state == "ready" ? std::optional<fs::path>(llama) : std::nullopt);
    }
    fs::remove_all(tools());
    tools_status(storage::storage_env());
    EXPECT_FALSE(fs::exists(tools())) << "the status created the tools folder";
}

// The status lists what the catalogue holds, so ffmpeg shows up as ready, but installed_tool_exe
// refuses the id although the program is on disk. A new catalogue entry alone does not open the
// lookup to it.
TEST_F(ToolsTest, OnlyTheTwoEnginesAreLookedUp) {
    ToolCatalogEntry other = testing::test_tool("o.zip", "x", {});
    other.id = "ffmpeg";
    other.program_stem = "ffmpeg";
    use_tool_catalog(ToolCatalog{other});
    write_file(tools() / "ffmpeg" / "ffmpeg", "#!/bin/sh\n");
    EXPECT_EQ(tools_status(storage::storage_env()).value()[0].state, "ready");
    EXPECT_TRUE(tools_status(storage::storage_env()).value()[0].automatic) << "a catalogue digest makes it fetchable";
    EXPECT_EQ(installed_tool_exe(storage::storage_env(), "ffmpeg"), std::nullopt);
}

platform::CommandRequest request(const std::string& name, const std::string& args) {
    platform::CommandRequest r;
    r.name = name;
    r.args_json = args;
    return r;
}

TEST_F(ToolsTest, TheCommandsThroughTheTable) {
    base::Runtime runtime{base::Runtime::Options{2, 2}};
    app::SharedStates states;
    auto [ok, records] = app::testing::call_table(request("tools_status", "{}"), runtime, states);
    ASSERT_TRUE(ok) << records;
    ASSERT_EQ(records.size(), 2u);
    // The whole object is compared, so an added, dropped or renamed field fails the test. The
    // member automatic goes out under the key auto.
    EXPECT_EQ(records[0], nlohmann::json({
                              {"id", "llama"},
                              {"label", "Движок llama.cpp"},
                              {"state", "missing"},
                              {"exe", (tool_folder() / "llama-server").string()},
                              {"version", ""},
                              {"pinned", "b11149"},
                              // No digest of the Linux archive is pinned: nothing to fetch it by.
                              {"auto", false},
                          }));
    auto [refused, error] = app::testing::call_table(request("tool_install", R"({"id":"ffmpeg"})"), runtime, states);
    EXPECT_FALSE(refused);
    EXPECT_EQ(error, "неизвестный инструмент: ffmpeg");
}

// The result is nested: the outer layer carries a parse error, the inner optional is empty when
// the text has no tools key, which is no error. Hence the double dereference to reach the
// catalogue.
TEST(ToolTestCatalog, ReadsItsToolsAndNamesWhatIsWrong) {
    auto read = parse_test_tools(R"({"models": [], "tools": [{"id": "llama", "label": "L", "program_stem": "llama-server",
        "release_page": "https://x/tag", "linux_x64": {"version": "v1", "asset": "a.zip", "sha256": "ab",
        "urls": ["https://m/a.zip", "https://u/a.zip"], "size": 7}}]})");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_TRUE(*read);
    ASSERT_EQ((*read)->size(), 1u);
    const ToolCatalogEntry& e = (**read)[0];
    EXPECT_EQ(e.id, "llama");
    EXPECT_EQ(platform_program(e), "llama-server");
    EXPECT_EQ(platform_asset(e).urls, (std::vector<std::string>{"https://m/a.zip", "https://u/a.zip"}));
    EXPECT_EQ(platform_asset(e).size, 7u);

    auto none = parse_test_tools(R"({"models": []})");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    // Messages count tools from 0, so the second entry with the id a is reported as tool 1. An
    // unknown key inside a tool is refused, while the models key at the top level is let through.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"tools": {}})", "`tools`: invalid type: map, expected a sequence"},
        {R"({"tools": [{"id": "a", "program_stem": "a"}]})", "tool 0: missing field `linux_x64`"},
        {R"({"tools": [{"id": "a", "program_stem": "a", "linux_x64": {"asset": "a", "urls": [1]}}]})",
         "tool 0 linux_x64: `urls`: invalid type: integer `1`, expected a string"},
        {R"({"tools": [{"id": "a", "program_stem": "a", "windows": 1, "linux_x64": {"asset": "a", "urls": []}}]})",
         "tool 0: unknown field `windows`"},
        {R"({"tools": [{"id": "a", "program_stem": "a", "linux_x64": {"asset": "a", "urls": []}},
                       {"id": "a", "program_stem": "a", "linux_x64": {"asset": "a", "urls": []}}]})",
         "tool 1: the id `a` is repeated"},
    };
    for (const auto& [text, error] : bad) {
        auto r = parse_test_tools(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, error);
    }
    EXPECT_EQ(read_test_tools("/nonexistent/catalog.json").error().message,
              "/nonexistent/catalog.json: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qn::ai
