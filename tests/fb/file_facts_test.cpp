// The file facts the page asks before a send.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_folder.h"
#include "fb/file_facts.h"

namespace qn::fb::file_facts_test {
namespace {

namespace fs = std::filesystem;

// Asks for existence, size and SHA-256 of real files, folders and missing paths, and checks the
// JSON replies field by field.
class FileFacts : public qn::testing::TempFolderTest {};

TEST_F(FileFacts, InfoInOrderCutAt500) {
    const fs::path file = dir_ / "a.mp4";
    std::ofstream(file, std::ios::binary) << "12345";
    // A folder exists on disk but is reported like a missing path, with size 0, because only files
    // count. The repeated path gets its own row, so replies match the request by position.
    const auto info = file_info_reply({file.string(), dir_.string(), (dir_ / "gone").string(), file.string()});
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0], (base::json::Value{{"path", file.string()}, {"exists", true}, {"size", 5}}));
    EXPECT_EQ(info[1], (base::json::Value{{"path", dir_.string()}, {"exists", false}, {"size", 0}}));
    EXPECT_EQ(info[2].at("exists"), false);
    EXPECT_EQ(info[3], info[0]);
    EXPECT_EQ(file_info_reply({}), base::json::Value::array());

    std::vector<std::string> many(501, file.string());
    // The last path differs from the rest, so the final check shows that the list was cut at its
    // end.
    many.back() = "the 501st";
    const auto cut = file_info_reply(many);
    ASSERT_EQ(cut.size(), 500u);
    EXPECT_EQ(cut.back().at("path"), file.string());
}

TEST_F(FileFacts, ShaOfAFileOrLocalChanged) {
    const fs::path empty = dir_ / "empty";
    std::ofstream(empty, std::ios::binary) << "";
    auto sha = file_sha_reply(empty.string());
    ASSERT_TRUE(sha);
    // The SHA-256 of no bytes at all: an empty file is a valid file with size 0, not an error.
    EXPECT_EQ(*sha, (base::json::Value{{"sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                                       {"size", 0}}));
    // A folder and a missing path are refused in the same way.
    for (const fs::path& bad : {dir_, dir_ / "gone"}) {
        auto refused = file_sha_reply(bad.string());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "local:changed");
        EXPECT_TRUE(refused.error().data.is_null());
    }
}

}  // namespace
}  // namespace qn::fb::file_facts_test
