/*
 * Checks how the storage root is read from config.json, written to it, looked up and prepared on
 * disk. The first two tests work on plain text; the others run on StorageFixture's temporary
 * folder and change the hooks in env_ to bring about failures. The fixture's blocking hook runs a
 * task at once on the calling thread, so a test can look at the callback's answer as soon as
 * init_storage_root returns. A failed init must leave config.json as it was, which the tests check
 * by comparing its bytes before and after.
 */
#include "storage/storage.h"

#include <atomic>
#include <thread>

#include "base/path_arg.h"
#include "storage/atomic.h"
#include "storage_fixture.h"

namespace {

using namespace qn::storage;
using qn::storage::testing::StorageFixture;
namespace fs = std::filesystem;

// The text must be one complete JSON value: an object whose storage_root is a string, or an array
// holding exactly one string. Other keys are skipped, but a repeated storage_root, a byte order
// mark, text after the value or a bare string gives no root. An empty string still counts as a
// root here, so the parser does not judge the path.
TEST(AppConfig, RootIsReadOnlyFromAUsableFile) {
    struct Case {
        const char* text;
        std::optional<std::string> root;
    };
    const Case cases[] = {
        {R"({"storage_root": "/data/qn"})", "/data/qn"},
        {" \t\r\n{\"storage_root\":\"/a\"}\n\r\t ", "/a"},
        {R"({"other": [1, {"x": null}], "storage_root": "/b", "more": true})", "/b"},
        {R"({"storage_root": "C:\\Users\\Анна\\QN"})", "C:\\Users\\Анна\\QN"},
        {R"(["/from/array"])", "/from/array"},
        {R"({"storage_root": ""})", ""},
        {R"({"storage_root": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([])", std::nullopt},
        {R"([null])", std::nullopt},
        {R"(["/a", "/b"])", std::nullopt},
        {R"({"storage_root": "/a", "storage_root": "/b"})", std::nullopt},
        {R"({"storage_root": 5})", std::nullopt},
        {R"({"storage_root": ["/a"]})", std::nullopt},
        {R"({"storage_root": "/a"} x)", std::nullopt},
        {R"({"storage_root": "/a")", std::nullopt},
        {"\xEF\xBB\xBF{\"storage_root\":\"/a\"}", std::nullopt},
        {R"("/a")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_app_config(c.text), c.root) << c.text;
}

TEST(AppConfig, WrittenWithTwoBlankIndentAndNoFinalNewline) {
    EXPECT_EQ(app_config_text("/home/anna/QN"), "{\n  \"storage_root\": \"/home/anna/QN\"\n}");
    EXPECT_EQ(app_config_text("C:\\QN \"x\""), "{\n  \"storage_root\": \"C:\\\\QN \\\"x\\\"\"\n}");
    EXPECT_EQ(app_config_text("/д/é"), "{\n  \"storage_root\": \"/д/é\"\n}");
}

using StorageRoot = StorageFixture;

TEST_F(StorageRoot, NoConfigOrUnknownSettingsFolderMeansNoRoot) {
    EXPECT_EQ(read_storage_root(env_), std::nullopt);
    EXPECT_EQ(get_storage_root(env_), std::nullopt);
    EXPECT_TRUE(fs::is_directory(settings_));  // asking for the path makes the folder

    // The byte 0xFF cannot occur in UTF-8, so a single bad byte makes an otherwise well-formed
    // file count as no root.
    put(settings_ / "config.json", std::string("{\"storage_root\":\"/a\xff\"}"));
    EXPECT_EQ(read_storage_root(env_), std::nullopt);  // not UTF-8

    // With no settings folder the config path and the scope call answer with an error, while
    // reading the root still gives nullopt.
    env_.settings_dir = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(app_config_path(env_).error().message, "unknown path");
    EXPECT_EQ(read_storage_root(env_), std::nullopt);
    EXPECT_EQ(allow_storage_root_scope(env_).error().message, "storage root not set");
}

// SetUp does not create root_, so init has to make root, deep and QN before it can fill the
// folder.
TEST_F(StorageRoot, InitOnMissingFolderPreparesRecordsAndOpensIt) {
    put(settings_ / "config.json", R"({"storage_root":"/old","theme":"dark"})");
    std::vector<fs::path> opened;
    // Refuses on purpose: init must still answer success, and the list shows that the hook was
    // called once, with the chosen folder.
    env_.allow_scope = [&opened](const fs::path& folder) -> qn::base::Result<void> {
        opened.push_back(folder);
        return qn::base::fail("scope refused");  // dropped
    };
    const fs::path chosen = root_ / "deep" / "QN";
    // The outer optional tells a callback that never ran from one that ran with an error.
    std::optional<qn::base::Result<void>> answer;
    init_storage_root(env_, {chosen.string()}, [&answer](qn::base::Result<void> r) { answer = std::move(r); });

    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error().message;
    EXPECT_TRUE(fs::is_directory(chosen / "backups"));
    EXPECT_TRUE(fs::is_directory(chosen / "files" / "_media"));
    EXPECT_EQ(read(chosen / "files" / "_index.json"), "{}");
    EXPECT_FALSE(fs::exists(chosen / ".qn-write-check.tmp"));
    EXPECT_EQ(read(settings_ / "config.json"), app_config_text(chosen.string()));  // the extra key is gone
    EXPECT_EQ(get_storage_root(env_), chosen.string());
    EXPECT_EQ(opened, std::vector<fs::path>{chosen});
    ASSERT_EQ(logged_.size(), 1u);
    EXPECT_EQ(logged_[0].name, "storage.pick");
    EXPECT_EQ(logged_[0].detail, "result=ok");
    // Success leaves ok unset, whereas the failure cases below expect false.
    EXPECT_EQ(logged_[0].ok, std::nullopt);
}

// A new folder gets an index of {}; one that already has an index, data or backups must keep their
// bytes.
TEST_F(StorageRoot, InitOnFolderWithDataKeepsEverything) {
    put(root_ / "files" / "_index.json", R"({"o1":"Проект"})");
    put(root_ / "kestrix.json", "{\"schemaVersion\":19}");
    put(root_ / "backups" / "2026-01-01.json", "old");
    std::optional<qn::base::Result<void>> answer;
    init_storage_root(env_, {root_.string()}, [&answer](qn::base::Result<void> r) { answer = std::move(r); });
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ(read(root_ / "files" / "_index.json"), R"({"o1":"Проект"})");
    EXPECT_EQ(read(root_ / "kestrix.json"), "{\"schemaVersion\":19}");
    EXPECT_EQ(read(root_ / "backups" / "2026-01-01.json"), "old");
}

// Neither folder can be created: the parent of one denies writing, the parent of the other is a
// plain file. The two causes get different answers and log details.
TEST_F(StorageRoot, InitFailuresAreLoggedAndKeepTheFormerRoot) {
    use_root();
    const std::string before = read(settings_ / "config.json");
    fs::create_directories(dir_ / "locked");
    // Neither the owner nor others may write. A child of a root run becomes user 65534 and is
    // judged as others; a child of a normal run stays the owner.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    put(dir_ / "file", "x");
    struct Case {
        fs::path chosen;
        std::string text;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {dir_ / "locked" / "QN", "storage:denied", "result=denied"},
        {dir_ / "file" / "QN", "Not a directory (os error 20)", "result=fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        // The child has no root rights, so the folder's permissions apply.
        std::string seen = qn::storage::testing::in_child({true, std::nullopt}, [&] {
            // The child works on a copy of the parent's memory, so its out and logged_ never reach
            // the test. What is to be compared is joined into one text that in_child sends back.
            std::string out;
            init_storage_root(env_, {c.chosen.string()}, [&out](qn::base::Result<void> r) {
                out = qn::storage::testing::outcome_text(r);
            });
            // An optional equals false only when it holds false, so both true and unset show up as
            // a question mark.
            return out + "|" + logged_.back().detail.value_or("") + "|" + (logged_.back().ok == false ? "false" : "?");
        });
        EXPECT_EQ(seen, c.text + "|" + c.detail + "|false");
        // Unlike the child's memory, its changes to files would be visible here.
        EXPECT_EQ(read(settings_ / "config.json"), before);
    }
}

// A relative root would be made below wherever the program was started, and
// the asset protocol would then refuse everything in it.
TEST_F(StorageRoot, InitRefusesARootThatIsNotAnAbsolutePathAndCreatesNothing) {
    use_root();
    const std::string before = read(settings_ / "config.json");
    // The current folder belongs to the whole process. It is moved to an empty folder, where a
    // wrongly created relative root would show up, and put back after the cases.
    const fs::path cwd = fs::current_path();
    fs::create_directories(dir_ / "cwd");
    fs::current_path(dir_ / "cwd");
    struct Case {
        std::string path;
        std::string text;
    };
    // The tilde is not expanded, so ~/x counts as relative. The last path is absolute but holds a
    // NUL; the explicit length 2 keeps the NUL and the x, which a plain C string would lose.
    const Case cases[] = {
        {"relative/dir", std::string(kRelativeRootText) + "relative/dir"},
        {"", std::string(kRelativeRootText)},
        {".", std::string(kRelativeRootText) + "."},
        {"~/x", std::string(kRelativeRootText) + "~/x"},
        {(dir_ / "new").string() + std::string("\0x", 2), std::string(qn::base::nul_in_path_text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<qn::base::Result<void>> answer;
        init_storage_root(env_, {c.path}, [&answer](qn::base::Result<void> r) { answer = std::move(r); });
        ASSERT_TRUE(answer && !answer->has_value());
        EXPECT_EQ(answer->error().message, c.text);
        EXPECT_EQ(logged_.back().detail, "result=fail");
        EXPECT_EQ(read(settings_ / "config.json"), before);
    }
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(dir_ / "cwd"));
    // A path cut off at the NUL would have created this folder.
    EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(StorageRoot, InitAnswersWhenThePoolRefusesTheWork) {
    // Drops the task unrun and answers false; the callback must still get an error, with no config
    // written and nothing logged.
    env_.blocking = [](qn::base::Task) { return false; };
    std::optional<qn::base::Result<void>> answer;
    init_storage_root(env_, {root_.string()}, [&answer](qn::base::Result<void> r) { answer = std::move(r); });
    ASSERT_TRUE(answer && !answer->has_value());
    EXPECT_FALSE(fs::exists(settings_ / "config.json"));
    EXPECT_TRUE(logged_.empty());
}

TEST_F(StorageRoot, ConcurrentReadersNeverSeeATornConfig) {
    // Every command reads config.json afresh; a reader that caught a half
    // written file would take the user for a fresh install.
    use_root();
    // This root is recorded but never created, as Linux file names end at 255 bytes. Switching
    // between a short and a very long text gives a half written file a good chance of being
    // noticed.
    const std::string long_root = (dir_ / std::string(3000, 'r')).string();
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (!done) {
            if (!read_storage_root(env_)) ++missing;
        }
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(save_storage_root(env_, i % 2 ? long_root : root_.string()).has_value());
    }
    done = true;
    reader.join();
    EXPECT_EQ(missing.load(), 0);
}

}  // namespace
