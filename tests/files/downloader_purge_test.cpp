// The purge of download leftovers: loose files of _tools and downloads.log of
// _logs go, tool subfolders and other files stay, emptied folders go.
#include <gtest/gtest.h>

#include "files/service/downloader_purge.h"
#include "files_fixture.h"

namespace qn::files {
namespace {

using testing::FilesFixture;

// Builds a small files area for each row of a table, purges it and compares the returned count and
// the remaining paths with the row. Each row is purged twice, so the repeat has to be a no-op. The
// closing step takes the storage root away and expects an error in place of a count.
class DownloaderPurge : public FilesFixture {
protected:
    fs::path tools() const { return files_ / "_tools"; }
    fs::path logs() const { return files_ / "_logs"; }
    // A failed purge is reported here and then read as 0, so a row that expects 0 still fails on
    // the error.
    std::uint32_t purge() {
        auto count = purge_downloader_leftovers(env_);
        EXPECT_TRUE(count) << error_of(count);
        return count ? *count : 0;
    }
};

TEST_F(DownloaderPurge, Cases) {
    const struct {
        const char* what;
        std::vector<std::string> files;    // below the files area
        std::vector<std::string> folders;  // empty folders below it
        // Counts files, not folders: two loose files give 2 although _tools goes with them, and an
        // empty _tools gives 0.
        std::uint32_t removed;
        std::vector<std::string> kept;
        std::vector<std::string> gone;
    } cases[] = {
        {"nothing there", {}, {}, 0, {}, {}},
        {"loose files and a tool", {"_tools/a.zip", "_tools/b.part", "_tools/ffmpeg/_archive.part", "_tools/ffmpeg/_version"},
         {}, 2, {"_tools/ffmpeg/_archive.part", "_tools/ffmpeg/_version"}, {"_tools/a.zip", "_tools/b.part"}},
        {"only loose files", {"_tools/a", "_tools/b"}, {}, 2, {}, {"_tools"}},
        {"empty tools", {}, {"_tools"}, 0, {}, {"_tools"}},
        {"only the log", {"_logs/downloads.log"}, {}, 1, {}, {"_logs"}},
        {"the log and another", {"_logs/downloads.log", "_logs/other.log"}, {}, 1, {"_logs/other.log"},
         {"_logs/downloads.log"}},
        {"a folder named like the log", {}, {"_logs/downloads.log"}, 0, {"_logs/downloads.log"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous row kept. The first row puts nothing back, so it purges an area
        // that does not exist.
        fs::remove_all(files_);
        for (const auto& file : c.files) put(files_ / file, "x");
        for (const auto& folder : c.folders) fs::create_directories(files_ / folder);
        EXPECT_EQ(purge(), c.removed);
        for (const auto& path : c.kept) EXPECT_TRUE(fs::exists(files_ / path)) << path;
        for (const auto& path : c.gone) EXPECT_FALSE(fs::exists(files_ / path)) << path;
        EXPECT_EQ(purge(), 0u);  // a second call finds nothing
    }
    no_root();
    EXPECT_EQ(error_of(purge_downloader_leftovers(env_)), "storage root not set");
}

}  // namespace
}  // namespace qn::files
