/*
 * Writes link files, small JSON texts that name a file kept elsewhere, and reads them back. The
 * first test fixes the exact bytes and file names and takes each written path straight to
 * read_link_file, so both directions must agree. The others cover replacing a link, a folder that
 * cannot be made, and a table of texts the reader must take or refuse. Each test has a temporary
 * folder of its own.
 */
#include <string>

#include <gtest/gtest.h>

#include "projects/link_file.h"
#include "projects/own_changes.h"
#include "folder_fixture.h"

namespace qn::projects {
namespace {

namespace fs = std::filesystem;
using testing::FolderFixture;
using LinkFileTest = FolderFixture;

// One row: the target as given, the file name made from it, and the exact text expected in the
// file.
struct Golden {
    std::string original;
    std::string file_name;
    std::string content;
};

TEST_F(LinkFileTest, WritesTheFourLineLayoutAndReadsItBack) {
    const Golden cases[] = {
        {"/media/clip.mp4", "clip.mp4.qnlink", "{\n  \"target\": \"/media/clip.mp4\",\n  \"kind\": \"qn-link/1\"\n}"},
        {"C:\\Media\\say \"hi\".mov", "C:\\Media\\say \"hi\".mov.qnlink",
         "{\n  \"target\": \"C:\\\\Media\\\\say \\\"hi\\\".mov\",\n  \"kind\": \"qn-link/1\"\n}"},
        {"/съёмка/Кадр 1.png", "Кадр 1.png.qnlink",
         "{\n  \"target\": \"/съёмка/Кадр 1.png\",\n  \"kind\": \"qn-link/1\"\n}"},
        {"/x/Shots/", "Shots.qnlink", "{\n  \"target\": \"/x/Shots/\",\n  \"kind\": \"qn-link/1\"\n}"},
        {"/", "file.qnlink", "{\n  \"target\": \"/\",\n  \"kind\": \"qn-link/1\"\n}"},
        {"/x/tab\there", "tab\there.qnlink", "{\n  \"target\": \"/x/tab\\there\",\n  \"kind\": \"qn-link/1\"\n}"},
    };
    for (const auto& c : cases) {
        // The links folder does not exist before the first row, so the write has to make it.
        auto path = write_link_file(dir_ / "links", c.original);
        ASSERT_TRUE(path.has_value()) << path.error().message;
        EXPECT_EQ(*path, dir_ / "links" / c.file_name);
        EXPECT_EQ(read(*path), c.content) << c.original;
        auto back = read_link_file(*path);
        ASSERT_TRUE(back.has_value()) << c.original;
        EXPECT_EQ(back->target, c.original);
        EXPECT_EQ(back->kind, "qn-link/1");
        EXPECT_TRUE(own_changes().holds_back(path->string())) << "the write is the program's own change";
    }
}

TEST_F(LinkFileTest, ALinkOfTheSameNameIsReplaced) {
    ASSERT_TRUE(write_link_file(dir_, "/a/clip.mp4"));
    ASSERT_TRUE(write_link_file(dir_, "/a/clip.mp4"));
    // Both targets end in clip.mp4, so they share one link file and the later target wins. The
    // count of one below also shows that no temporary file stays behind.
    auto path = write_link_file(dir_, "/b/clip.mp4");
    ASSERT_TRUE(path);
    EXPECT_EQ(read_link_file(*path)->target, "/b/clip.mp4");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(LinkFileTest, AFolderThatCannotBeMadeIsTheSystemsError) {
    // A plain file where a folder is needed makes the creation fail with ENOTDIR, error 20 on
    // Linux.
    put(dir_ / "plain");
    auto path = write_link_file(dir_ / "plain" / "below", "/x/a.png");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "Not a directory (os error 20)");
}

struct ReadCase {
    std::string name;
    std::string content;
    bool link;
};

TEST_F(LinkFileTest, ReadsOnlyWellFormedLinkFiles) {
    const std::string good = "{\"target\": \"/x/a.png\", \"kind\": \"qn-link/1\"}";
    // The suffix must match in case, end the name and have something before it. Whitespace around
    // the object is allowed, a byte order mark is not. Both fields must be there, the target as a
    // string, and a repeated key is refused. Unknown keys and another kind do pass.
    const ReadCase cases[] = {
        {"a.png.qnlink", good, true},
        {"a.png.QNLINK", good, false},
        {"a.png.qnlink.txt", good, false},
        {".qnlink", good, false},
        {"empty.qnlink", "", false},
        {"blank.qnlink", " \t\r\n ", false},
        {"bom.qnlink", "\xEF\xBB\xBF" + good, false},
        {"spaced.qnlink", "\r\n\t " + good + " \n", true},
        {"nokind.qnlink", "{\"target\": \"/x/a.png\"}", false},
        {"number.qnlink", "{\"target\": 5, \"kind\": \"qn-link/1\"}", false},
        {"twice.qnlink", "{\"target\": \"/a\", \"target\": \"/b\", \"kind\": \"qn-link/1\"}", false},
        {"array.qnlink", "[" + good + "]", false},
        {"trailing.qnlink", good + " x", false},
        {"other.qnlink", "{\"kind\": \"other/7\", \"extra\": [1, {\"a\": null}], \"target\": \"/y\"}", true},
    };
    for (const auto& c : cases) {
        put(dir_ / c.name, c.content);
        EXPECT_EQ(read_link_file(dir_ / c.name).has_value(), c.link) << c.name;
    }
    // The kind comes back as it stands in the file; judging it is left to the caller.
    EXPECT_EQ(read_link_file(dir_ / "other.qnlink")->kind, "other/7");
    EXPECT_FALSE(read_link_file(dir_ / "absent.qnlink"));
    // The target is never looked at: /x/a.png does not exist.
    EXPECT_EQ(read_link_file(dir_ / "a.png.qnlink")->target, "/x/a.png");
}

}  // namespace
}  // namespace qn::projects
