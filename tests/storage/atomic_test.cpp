/*
 * Runs atomic_write against a real file system and judges it by what is left on disk: the bytes,
 * the permission bits and the names in the folder. The writes go through a temporary file beside
 * the target that is then renamed over it, and tests can supply the temporary names to force
 * collisions and failures. The first write into a folder also sweeps old temporary files, once per
 * folder and run, so each fixture test works in a new folder of its own. The last two tests check
 * the random name suffix and the error texts without touching the disk.
 */
#include "storage/atomic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/temp_files.h"

namespace fs = std::filesystem;
using qn::storage::atomic_write;

namespace {

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in the string itself, so the pattern must be
        // writable, and dir_ is set only after the call.
        std::string pattern = (fs::temp_directory_path() / "qn-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // the next line can rely on it.
    static void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

    // Sorted, because directory iteration has no fixed order. Only the top level is listed.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& item : fs::directory_iterator(dir_)) out.push_back(item.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static unsigned mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        // Drops the file type and keeps the permission, set-id and sticky bits.
        return info.st_mode & 07777;
    }

    fs::path dir_;
};

// Hands out the given suffixes in turn, then repeats the last one.
qn::storage::TempNameSource fixed_names(std::vector<std::string> suffixes) {
    // The counter sits behind a shared pointer so that copies of the source go on from the same
    // place. The list must hold at least one suffix, as the last one is indexed even on the first
    // call.
    auto at = std::make_shared<std::size_t>(0);
    return [suffixes = std::move(suffixes), at] {
        std::size_t i = std::min(*at, suffixes.size() - 1);
        ++*at;
        return suffixes[i];
    };
}

TEST_F(AtomicWrite, ReplacesWholeContentAndLeavesNoTemporaryFile) {
    struct Case {
        const char* label;
        std::string target;
        std::string before;  // empty: no file before
        std::string bytes;
    };
    // The short case would show a tail of old bytes if the file were overwritten in place without
    // being cut.
    const std::vector<Case> cases = {
        {"new file in missing folders", "a/b/c/file.json", "", "{\"x\":1}"},
        {"empty content", "empty.json", "old content", ""},
        {"shorter than before", "short.json", std::string(100000, 'o'), "new"},
        {"large content", "large.bin", "", std::string(3 << 20, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path target = dir_ / c.target;
        if (!c.before.empty()) put(target, c.before);
        ASSERT_TRUE(atomic_write(target, c.bytes).has_value());
        EXPECT_EQ(read(target), c.bytes);
        // Searches subfolders too, because the temporary file is made next to its target, which
        // may be several folders down.
        for (const auto& item : fs::recursive_directory_iterator(dir_)) {
            EXPECT_FALSE(item.path().filename().string().starts_with(".qn-tmp-")) << item.path();
        }
    }
}

TEST_F(AtomicWrite, RelativeTargetIsResolvedAgainstCurrentFolder) {
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    auto plain = atomic_write("plain.json", "1");
    auto nested = atomic_write("sub/nested.json", "2");
    // The current folder belongs to the whole process. It is put back before the assertions, which
    // could otherwise return early and leave later tests in a folder that has been removed.
    fs::current_path(before);
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    ASSERT_TRUE(nested.has_value()) << nested.error().message;
    EXPECT_EQ(read(dir_ / "plain.json"), "1");
    EXPECT_EQ(read(dir_ / "sub/nested.json"), "2");
}

TEST_F(AtomicWrite, TargetWithoutParentIsRefused) {
    // The standard library gives "/" itself as the parent of "/", so a check for an empty parent
    // path alone would let the root through.
    for (const char* target : {"", "/"}) {
        auto result = atomic_write(target, "x");
        ASSERT_FALSE(result.has_value()) << target;
        EXPECT_EQ(result.error().message, "write target has no parent directory");
    }
}

TEST_F(AtomicWrite, KeepsModeOfReplacedFileAndUsesUmaskForNewOne) {
    fs::path kept = dir_ / "kept.json";
    put(kept, "old");
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so a mode that
    // was not carried over would show.
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    ASSERT_TRUE(atomic_write(kept, "new").has_value());
    EXPECT_EQ(mode_of(kept), 0640u);

    // A new file gets 0666 & ~027 = 0640. The mask is process-wide and is restored before anything
    // is asserted.
    mode_t old_mask = ::umask(027);
    auto fresh = atomic_write(dir_ / "fresh.json", "x");
    ::umask(old_mask);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(mode_of(dir_ / "fresh.json"), 0640u);
}

TEST_F(AtomicWrite, TakenTemporaryNameIsSkipped) {
    put(dir_ / ".qn-tmp-AAAAAA", "a write in progress");
    // The first name is in use, so the write must move on to the second and leave the other file's
    // bytes alone. The sweep spares that file too, since it was written during this run.
    ASSERT_TRUE(atomic_write(dir_ / "t.json", "mine", fixed_names({"AAAAAA", "BBBBBB"})).has_value());
    EXPECT_EQ(read(dir_ / "t.json"), "mine");
    EXPECT_EQ(read(dir_ / ".qn-tmp-AAAAAA"), "a write in progress");
    EXPECT_EQ(names(), (std::vector<std::string>{".qn-tmp-AAAAAA", "t.json"}));
}

TEST_F(AtomicWrite, GivesUpWhenEveryNameIsTaken) {
    put(dir_ / ".qn-tmp-AAAAAA", "x");
    put(dir_ / "t.json", "old");
    // A single suffix is repeated on each request, so all attempts collide; the write has to stop
    // with an error instead of looping.
    auto result = atomic_write(dir_ / "t.json", "new", fixed_names({"AAAAAA"}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "too many temporary files exist at path \"" + dir_.string() + "\"");
    EXPECT_EQ(read(dir_ / "t.json"), "old");
}

TEST_F(AtomicWrite, FailuresLeaveTargetAndFolderAsTheyWere) {
    // A folder as the target: the rename fails after the data was written.
    fs::create_directories(dir_ / "busy" / "inside");
    auto renamed = atomic_write(dir_ / "busy", "x");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().message, "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(dir_ / "busy" / "inside"));
    // The temporary file has to be removed after the failed rename as well.
    EXPECT_EQ(names(), (std::vector<std::string>{"busy"}));

    // A file where a folder is needed: creating the folders fails.
    put(dir_ / "plain", "p");
    auto folders = atomic_write(dir_ / "plain" / "t.json", "x");
    ASSERT_FALSE(folders.has_value());
    EXPECT_EQ(folders.error().message, "Not a directory (os error 20)");
    EXPECT_EQ(read(dir_ / "plain"), "p");

    // The temporary file cannot be created: the text names its path.
    auto created = atomic_write(dir_ / "t.json", "x", fixed_names({"gone/x"}));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().message,
              "No such file or directory (os error 2) at path \"" + (dir_ / ".qn-tmp-gone/x").string() + "\"");
    EXPECT_FALSE(fs::exists(dir_ / "t.json"));
}

TEST_F(AtomicWrite, ConcurrentWritersNeverShowAPartialFile) {
    const fs::path target = dir_ / "shared.bin";
    // The two contents differ in both letter and length, so a cut or mixed file equals neither.
    const std::string a(1 << 18, 'a');
    const std::string b(1 << 17, 'b');
    // The file must exist before the reader starts, because a missing file reads as empty and
    // would count as torn.
    ASSERT_TRUE(atomic_write(target, a).has_value());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::string seen = read(target);
            if (seen != a && seen != b) ++torn;
        }
    });
    std::vector<std::thread> writers;
    for (const std::string* bytes : {&a, &b}) {
        writers.emplace_back([&target, bytes] {
            for (int i = 0; i < 60; ++i) ASSERT_TRUE(atomic_write(target, *bytes).has_value());
        });
    }
    for (auto& w : writers) w.join();
    // The flag is set only after the writers have finished, so the reader covers all their
    // renames; without it the reader would not end.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"shared.bin"}));
}

// What killed runs left: the first write into a folder removes the program's
// own temporary files from before this run, and nothing else.
TEST_F(AtomicWrite, FirstWriteIntoAFolderSweepsWhatKilledRunsLeft) {
    // Five minutes before the start leaves a clear margin from files written in this run.
    const auto before_start = qn::base::temp_files::process_start() - std::chrono::minutes(5);
    struct Entry {
        const char* name;
        bool stale;  // last written before this run
        bool stays;
    };
    // Removal needs both an old time and the exact form of the name: the prefix, then six letters
    // or digits, then nothing more.
    const Entry entries[] = {
        {".qn-tmp-Ab3xZ9", true, false},
        {".qn-tmp-000000", true, false},
        {".qn-tmp-Fresh1", false, true},   // a write of this run, in progress
        {".tmpAb3xZ9", true, true},        // another program's
        {".qn-tmp-Ab3x", true, true},      // not a name this program makes
        {".qn-tmp-Ab3xZ9.json", true, true},
        {"kestrix.json", true, true},
    };
    for (const Entry& e : entries) {
        put(dir_ / e.name, "x");
        if (e.stale) fs::last_write_time(dir_ / e.name, before_start);
    }
    // The name and the age both fit here, so only the file type keeps the folder from being
    // removed.
    fs::create_directory(dir_ / ".qn-tmp-Folder");
    fs::last_write_time(dir_ / ".qn-tmp-Folder", before_start);
    // The link's target was given an old time above, so a check that follows links would take the
    // link for a stale file.
    fs::create_symlink(dir_ / "kestrix.json", dir_ / ".qn-tmp-Link00");

    ASSERT_TRUE(atomic_write(dir_ / "kestrix.json", "new").has_value());
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir_ / e.name), e.stays) << e.name;
    EXPECT_TRUE(fs::is_directory(dir_ / ".qn-tmp-Folder"));
    EXPECT_TRUE(fs::is_symlink(dir_ / ".qn-tmp-Link00"));

    // Once per folder and run: a later left-over waits for the next start.
    put(dir_ / ".qn-tmp-Later0", "x");
    fs::last_write_time(dir_ / ".qn-tmp-Later0", before_start);
    ASSERT_TRUE(atomic_write(dir_ / "kestrix.json", "newer").has_value());
    EXPECT_TRUE(fs::exists(dir_ / ".qn-tmp-Later0"));
    // A direct call is not held to once per folder. It removes just the late file: the folder, the
    // link and the fresh file stay, so the count is 1.
    EXPECT_EQ(qn::base::temp_files::sweep_stale(dir_), 1U);
    EXPECT_FALSE(fs::exists(dir_ / ".qn-tmp-Later0"));
}

TEST(TempSuffix, SixCharactersCoveringTheWholeAlphabet) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::set<char> seen;
    // 12000 characters over an alphabet of 62: with an even choice, the chance of missing a given
    // one is about e^-195, so a gap means that the generator cannot produce it.
    for (int i = 0; i < 2000; ++i) {
        std::string suffix = qn::base::temp_files::random_suffix();
        ASSERT_EQ(suffix.size(), 6u);
        for (char c : suffix) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << suffix;
            seen.insert(c);
        }
    }
    EXPECT_EQ(seen.size(), alphabet.size());
}

TEST(StorageIoError, PermissionErrorsBecomeDeniedOthersKeepSystemText) {
    struct Case {
        int errnum;
        const char* text;
    };
    // Both permission errors fold into one fixed code, while the others keep the system's text and
    // number. The loop expects the same text from a raw errno and from an error_code.
    const Case cases[] = {
        {EACCES, "storage:denied"},
        {EPERM, "storage:denied"},
        {ENOENT, "No such file or directory (os error 2)"},
        {EROFS, "Read-only file system (os error 30)"},
        {ENOSPC, "No space left on device (os error 28)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qn::storage::storage_io_error(c.errnum), c.text);
        EXPECT_EQ(qn::storage::storage_io_error(std::error_code(c.errnum, std::generic_category())), c.text);
    }
}

}  // namespace
