// Journal lines of the small main-thread commands, the stand's commands and
// the small application commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "app/machine/app_commands.h"
#include "app/bench/bench.h"
#include "app/desktop/shell_bodies.h"
#include "base/process.h"

namespace qn::app {
namespace {

namespace fs = std::filesystem;

// Collects the lines a command pushes while it runs. The push writes to a local by reference, so
// it must not be kept or called after run has returned.
std::vector<std::string> journal_of(const std::function<void(const JournalPush&)>& run) {
    std::vector<std::string> lines;
    run([&](std::string line) { lines.push_back(std::move(line)); });
    return lines;
}

TEST(JournalLines, CanvasDiagCleansCodeAndDetail) {
    struct Case {
        const char* name;
        std::string code;
        std::string detail;
        std::vector<std::string> expected;
    };
    const std::string fifty(50, 'a');
    // Capitals are dropped, not lowered: "GPU:Lost-Context_1" leaves ":ost-ontext_1". A code with
    // nothing left gives no line at all, while an empty detail still gives one. The code is cut at
    // 40 characters and the detail at 160. Control characters go, U+0085 beyond ASCII included;
    // the literal is split after \x7f because the following d would otherwise be read as part of
    // the hex escape.
    const Case cases[] = {
        {"capitals dropped", "GPU:Lost-Context_1", "x", {"холст: :ost-ontext_1 — x"}},
        {"nothing left", "ÄÖ", "x", {}},
        {"40 kept", fifty, "", {"холст: " + std::string(40, 'a') + " — "}},
        {"control characters", "c", "a\nb\tc\x7f" "d\u0085e", {"холст: c — abcde"}},
        {"detail cut by characters", "c", std::string(200, 'x') + "ж", {"холст: c — " + std::string(160, 'x')}},
    };
    for (const auto& c : cases) {
        auto lines = journal_of([&](const JournalPush& push) { log_canvas_diag({c.code, c.detail}, push); });
        EXPECT_EQ(lines, c.expected) << c.name;
    }
}

// The letter ж takes two bytes in UTF-8, so the 120 characters kept are 240 bytes; a cut at 120
// bytes would leave only 60 letters. The key in the second line is shortened to its first 8
// characters.
TEST(JournalLines, LabelsAndKeysAreCutByCharacters) {
    std::string cyrillic;
    for (int i = 0; i < 200; ++i) cyrillic += "ж";
    auto lines = journal_of([&](const JournalPush& push) { log_audio_missing({cyrillic}, push); });
    std::string cut;
    for (int i = 0; i < 120; ++i) cut += "ж";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "звук: выбранного устройства вывода «" + cut + "» нет — играет системное по умолчанию");
    EXPECT_EQ(gen_result_line("0123456789abcdef", "a.png", 2048), "генерация уложена: ключ 01234567 → a.png, 2048 Б");
}

// Sets a variable for the length of a scope, or unsets it when the value is null. Guards on the
// same variable may be nested, since they are undone in reverse order. The name is kept as a
// pointer, so it must outlive the guard; the tests pass literals.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied at once, because the pointer from getenv may be invalid after
        // setenv.
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        // A variable that was not set before is unset again, which differs from leaving it empty.
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array,
        // not a literal.
        char pattern[] = "/tmp/qn-shell-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    // Creates the parent folders too, so a test can lay out a deep tree one file at a time. The
    // temporary stream closes within the statement, so the text is on disk on return.
    void put(const std::string& relative, const std::string& text) const {
        fs::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << text;
    }

private:
    fs::path path_;
};

TEST(BenchStand, OnlyExactlyOneSwitchesItOn) {
    TempDir out;
    EnvVar target("QN_BENCH_OUT", out.path().c_str());
    EnvVar plan("QN_BENCH_RUN", "plan-7");
    // Near misses of "1", with spaces, a leading zero or nothing at all. Each must leave writing,
    // the workset and the media list switched off, while the plan is answered regardless.
    for (const char* value : {"true", "1 ", " 1", "01", ""}) {
        EnvVar bench("QN_BENCH", value);
        EXPECT_FALSE(bench_on()) << value;
        auto written = bench_write({"a.json", "x"});
        ASSERT_FALSE(written) << value;
        EXPECT_EQ(written.error().message, "стенд выключен");
        EXPECT_EQ(bench_plan(), "plan-7") << "not gated";
        EXPECT_EQ(bench_workset(), "");
        EXPECT_TRUE(bench_media_list().empty());
    }
    // The refused writes must not have left even an empty file behind.
    EXPECT_TRUE(fs::is_empty(out.path()));
    EnvVar bench("QN_BENCH", "1");
    EXPECT_TRUE(bench_on());
}

TEST(BenchStand, WriteStaysInsideTheOutputFolder) {
    TempDir out;
    EnvVar bench("QN_BENCH", "1");
    EnvVar target("QN_BENCH_OUT", out.path().c_str());
    struct Case {
        std::string name;
        std::string file;
    };
    // Slashes, backslashes and letters outside ASCII each become one underscore: the five Cyrillic
    // letters give five, not one for each of their ten bytes. The dots of "../" stay, as without a
    // separator they are just part of a file name.
    const Case cases[] = {{"../x.json", ".._x.json"}, {"a/b\\c.txt", "a_b_c.txt"}, {"отчёт", "_____"}, {"ok-1_A.json", "ok-1_A.json"}};
    for (const auto& c : cases) {
        auto written = bench_write({c.name, "first"});
        ASSERT_TRUE(written) << c.name << ": " << written.error().message;
        EXPECT_EQ(*written, (out.path() / c.file).string());
        ASSERT_TRUE(bench_write({c.name, ""}));
        EXPECT_EQ(fs::file_size(out.path() / c.file), 0u) << "the second text replaces the first";
    }
    // This is where "../x.json" would have landed had the name been used as a path.
    EXPECT_FALSE(fs::exists(out.path().parent_path() / "x.json"));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out.path())) names.insert(e.path().filename().string());
    // One file for each case: no two names ran together and no helper file remained.
    EXPECT_EQ(names.size(), std::size(cases));
}

TEST(BenchStand, MediaListFiltersByExtension) {
    TempDir media;
    // Extensions match in any case and in subfolders. ".mp4" counts as a name without an
    // extension, and "clip.mp4.txt" goes by its last one, so two of the four files are listed,
    // each as its size in bytes, a bar and the path.
    media.put("Clip.MP4", std::string(1000, 'x'));
    media.put(".mp4", "x");
    media.put("clip.mp4.txt", "x");
    media.put("deep/er/still.JpEg", "12");
    EnvVar bench("QN_BENCH", "1");
    EnvVar folder("QN_BENCH_MEDIA", media.path().c_str());
    auto list = bench_media_list();
    // A folder walk has no fixed order, so the list is sorted before comparing. The lines sort as
    // text, which puts "1000|" ahead of "2|".
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{"1000|" + (media.path() / "Clip.MP4").string(),
                                              "2|" + (media.path() / "deep/er/still.JpEg").string()}));
    // An empty variable means no media folder, and the list is then empty even with the stand
    // switched on.
    EnvVar empty("QN_BENCH_MEDIA", "");
    EXPECT_EQ(bench_media_dir(), "");
    EXPECT_TRUE(bench_media_list().empty());
}

TEST(BenchStand, PowerLinesFromPowerSupplies) {
    TempDir root;
    // The probe reads below the root it is given, so the test can supply its own sys tree. With
    // nothing there, one line says that no battery is present.
    EXPECT_EQ(power_probe(root.path()), "battery_present=0\n");
    root.put("sys/class/power_supply/AC/type", "Mains\n");
    root.put("sys/class/power_supply/AC/online", "1\n");
    root.put("sys/class/power_supply/BAT0/type", "Battery\n");
    root.put("sys/class/power_supply/BAT0/capacity", "87\n");
    root.put("sys/class/power_supply/BAT0/status", "Charging\n");
    root.put("sys/firmware/acpi/platform_profile", "balanced\n");
    // The newline that ends each source file is trimmed from its value. on_ac comes from the mains
    // supply's online file and scheme from the platform profile, and the lines have a fixed order.
    EXPECT_EQ(power_probe(root.path()),
              "battery_present=1\nbattery_percent=87\nbattery_status=Charging\non_ac=1\nscheme=balanced\n");
}

TEST(BenchStand, WorksetListsTheOwnProcessTree) {
    EnvVar bench("QN_BENCH", "1");
    // A child of the test process gives the tree a second member with a known name and id. Its 30
    // seconds outlast the checks, and it is killed at the end.
    base::ProcessSpec spec;
    spec.program = "sleep";
    spec.args = {"30"};
    auto child = base::Child::spawn(spec);
    ASSERT_TRUE(child);
    const auto tree = own_process_tree();
    EXPECT_NE(std::find(tree.begin(), tree.end(), ::getpid()), tree.end());
    EXPECT_NE(std::find(tree.begin(), tree.end(), child->pid()), tree.end());

    const std::string text = bench_workset();
    EXPECT_NE(text.find("total_ws_mb="), std::string::npos) << text;
    EXPECT_NE(text.find("total_private_mb="), std::string::npos) << text;
    // The search starts at the bar before pid, so the test does not depend on its own program's
    // name. The child's name is known and is checked with its id.
    EXPECT_NE(text.find("|pid=" + std::to_string(::getpid()) + "|ws_mb="), std::string::npos) << text;
    EXPECT_NE(text.find("proc=sleep|pid=" + std::to_string(child->pid()) + "|"), std::string::npos) << text;
    (void)child->kill();
}

TEST(BenchStand, MegabytesWithOneDecimal) {
    EXPECT_EQ(mb_text(0), "0.0");
    // 1.25 and 1.75 are exact in binary, so they are true midpoints. Rounding half up would turn
    // 1.25 into 1.3; here it becomes 1.2, and 1.75 becomes 1.8.
    EXPECT_EQ(mb_text(1048576.0 * 1.25), "1.2") << "a midpoint goes to the even neighbour";
    EXPECT_EQ(mb_text(1048576.0 * 1.75), "1.8");
}

TEST(SmallCommands, PathsExistAnswersFilesOnly) {
    TempDir dir;
    dir.put("f.txt", "x");
    fs::create_symlink(dir.path() / "f.txt", dir.path() / "link");
    fs::create_symlink(dir.path() / "gone", dir.path() / "broken");
    auto answer = paths_exist({{dir.path().string(), (dir.path() / "missing").string(), (dir.path() / "f.txt").string(),
                                (dir.path() / "link").string(), (dir.path() / "broken").string(), ""}});
    // Answers keep the order of the paths asked. Links are followed, so one to a file is true and
    // a broken one false; folders and the empty path are false.
    EXPECT_EQ(answer, (std::vector<bool>{false, false, true, true, false, false}));
    EXPECT_TRUE(paths_exist({}).empty());
}

TEST(SmallCommands, ClipboardImageFileByExtension) {
    TempDir dir;
    dir.put("a.PNG", "hello");
    dir.put("empty.webp", "");
    dir.put("a.png.txt", "x");
    dir.put(".png", "x");
    // The content comes back as Base64, and "hello" encodes to "aGVsbG8=". An empty image file is
    // a success with empty text, not an error.
    EXPECT_EQ(read_clipboard_image_file({(dir.path() / "a.PNG").string()}).value(), "aGVsbG8=");
    EXPECT_EQ(read_clipboard_image_file({(dir.path() / "empty.webp").string()}).value(), "");
    // "noext" was never created, yet it gets the same error as the others: the extension is judged
    // before the file is opened. "gone.jpg" below passes that check and so gets the system's
    // error.
    for (const char* name : {"a.png.txt", ".png", "noext"}) {
        auto read = read_clipboard_image_file({(dir.path() / name).string()});
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().message, "not an image file") << name;
    }
    auto missing = read_clipboard_image_file({(dir.path() / "gone.jpg").string()});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(SmallCommands, NoticesPathBesideTheExecutable) {
    TempDir dir;
    // The folder is supplied by a callable, so the test can point the lookup at its own folder.
    // The same callable fails first and succeeds once the file is there.
    auto here = [&]() -> base::Result<fs::path> { return dir.path(); };
    auto missing = notices_path(here);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Файл сведений о сторонних компонентах не найден рядом с приложением");
    dir.put("THIRD-PARTY-NOTICES.txt", "x");
    EXPECT_EQ(notices_path(here).value(), (dir.path() / "THIRD-PARTY-NOTICES.txt").string());
}

TEST(SmallCommands, DiskPlacesWithoutStorageRoot) {
    TempDir home;
    // Both variables are redirected so that the real user's folders cannot affect the answer.
    EnvVar h("HOME", home.path().c_str());
    EnvVar config("XDG_CONFIG_HOME", (home.path() / "cfg").c_str());
    // Covers the forms the parser must handle: a comment line to skip, a path starting at $HOME to
    // expand, and an absolute path to take as it stands.
    home.put("cfg/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\nXDG_DOWNLOAD_DIR=\"/data/dl\"\n");
    auto places = disk_places(nullptr);
    // Without a callable for the storage root the key is still there, holding null.
    EXPECT_TRUE(places["storage"].is_null());
    EXPECT_EQ(places["desktop"], (home.path() / "Рабочий стол").string());
    EXPECT_EQ(places["downloads"], "/data/dl");
    EXPECT_EQ(places["home"], home.path().string());
    ASSERT_FALSE(places["drives"].empty());
    EXPECT_EQ(places["drives"][0], "/");
    auto with_root = disk_places([] { return std::optional<fs::path>("/srv/qn"); });
    EXPECT_EQ(with_root["storage"], "/srv/qn");
    EXPECT_EQ(titlebar_double_click_action(), "maximize");
}

TEST(SmallCommands, SpellcheckerFailsOpenOnlyForUnaskableTags) {
    // An unknown language is reported as unsupported, but the empty tag is answered true.
    EXPECT_FALSE(spellcheck_supported({"xx_YY"})) << "an unknown language";
    EXPECT_TRUE(spellcheck_supported({""})) << "a tag the checker refuses to look at";
    // Depends on the machine's installed dictionaries, so it is checked only where this one
    // exists. Both the underscore and the hyphen spelling must find it.
    if (fs::exists("/usr/share/hunspell/en_US.dic")) {
        EXPECT_TRUE(spellcheck_supported({"en_US"}));
        EXPECT_TRUE(spellcheck_supported({"en-US"}));
    }
}

}  // namespace
}  // namespace qn::app
