/*
 * Checks registry_local_state against real files in a scratch folder. The fixture lays out a whole
 * file, an empty one, a folder and two links, and the one test runs a table pairing a recorded
 * state and file sizes with the state expected back. A recorded "gone" stands whatever is on disk,
 * while "ok" and "missing" are judged afresh from the files.
 */
#include "app/desktop/received_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace qn::app {
namespace {

namespace fs = std::filesystem;

struct KeptFile {
    fs::path path;
    std::uint64_t size = 0;
};

class ReceivedState : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart.
        dir = fs::temp_directory_path() / ("qn-received-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "folder");
        write(dir / "a.mp4", "12345");
        write(dir / "b.png", "");
        fs::create_symlink(dir / "a.mp4", dir / "link.mp4");
        fs::create_symlink(dir / "nowhere", dir / "dangling");
    }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, closed at the end of the statement, so the size on disk is final
    // before a test reads it.
    static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    fs::path dir;
};

TEST_F(ReceivedState, EveryKeptFileMustBeWhole) {
    struct Case {
        const char* name;
        std::string local;
        std::vector<KeptFile> files;
        std::string_view expected;
    };
    // a.mp4 holds 5 bytes, so a recorded 4 reads as grown and 6 as shrunk. Links are followed to
    // their target, and a recorded size of 0 does not excuse a folder or an absent file.
    const std::vector<Case> cases = {
        {"all present", "ok", {{dir / "a.mp4", 5}, {dir / "b.png", 0}}, local_ok},
        {"no files", "ok", {}, local_ok},
        {"a link to a whole file", "ok", {{dir / "link.mp4", 5}}, local_ok},
        {"missing marked ok", "missing", {{dir / "a.mp4", 5}}, local_ok},
        {"grown by one byte", "ok", {{dir / "a.mp4", 4}}, local_missing},
        {"shrunk", "ok", {{dir / "a.mp4", 6}}, local_missing},
        {"second file absent", "ok", {{dir / "a.mp4", 5}, {dir / "c.wav", 0}}, local_missing},
        {"a folder", "ok", {{dir / "folder", 0}}, local_missing},
        {"a dangling link", "ok", {{dir / "dangling", 0}}, local_missing},
        {"gone with its files present", "gone", {{dir / "a.mp4", 5}}, local_gone},
        {"gone with its files absent", "gone", {{dir / "c.wav", 1}}, local_gone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(registry_local_state(c.local, c.files), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace qn::app
