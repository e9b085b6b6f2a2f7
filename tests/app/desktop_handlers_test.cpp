// The tray's menu, the page's drop-paths answer, the browser-key filter and
// the list of pending project files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/desktop/droppaths.h"
#include "app/lifecycle/single_instance.h"
#include "app/lifecycle/tray.h"

namespace qn::app {
namespace {

// Both callbacks capture this, so the log must stay in place and outlive the actions it hands out.
// Show and emit go into one list, which lets a test check their order as well as their number.
struct TrayLog {
    std::vector<std::string> calls;
    TrayActions actions() {
        return TrayActions{[this] { calls.push_back("show"); },
                           [this](std::string_view e) { calls.push_back("emit " + std::string(e)); }};
    }
};

TEST(Tray, MenuItemsDoWhatTheirIdsSay) {
    struct Case {
        const char* id;
        std::vector<std::string> calls;
    };
    // Quick add must show the window before it emits its event. The Pomodoro id and the cut-off
    // "tray-exi" must call nothing, so an id counts only when it matches as a whole.
    const Case cases[] = {
        {"tray-open", {"show"}},
        {"tray-quick-add", {"show", "emit tray-quick-add"}},
        {"tray-exit", {"emit tray-exit-requested"}},
        {"tray-pomodoro", {}},
        {"tray-exi", {}},
    };
    for (const auto& c : cases) {
        TrayLog log;
        tray_menu_event(c.id, log.actions());
        EXPECT_EQ(log.calls, c.calls) << c.id;
    }
    // Both icon events go into one log, so the single "show" also proves that the second event
    // added nothing.
    TrayLog icon;
    tray_icon_event(TrayIconEvent::activated, icon.actions());
    tray_icon_event(TrayIconEvent::other, icon.actions());
    EXPECT_EQ(icon.calls, std::vector<std::string>{"show"});
}

TEST(Tray, MenuOrderAndOnlyThePomodoroLineGreyed) {
    auto items = tray_menu_items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].id, "tray-open");
    EXPECT_EQ(items[1].id, "tray-quick-add");
    EXPECT_EQ(items[2].id, "tray-pomodoro");
    EXPECT_EQ(items[2].label, "Помодоро: не запущен");
    EXPECT_EQ(items[3].id, "tray-exit");
    // The comparison works in both directions: it fails if the Pomodoro line is enabled and also
    // if another line is greyed.
    for (const auto& item : items) EXPECT_EQ(item.enabled, item.id != "tray-pomodoro") << item.id;
}

// The leading true marks the message as text; the "not text" case below builds its message by hand
// to pass false.
platform::WebMessage text(std::string t, std::vector<std::string> files = {}) {
    return platform::WebMessage{true, std::move(t), std::move(files)};
}

TEST(DropPaths, AnswersOnlyItsOwnTextMessagesWithTheMatchingPaths) {
    const std::vector<std::string> drop = {"/home/u/a.qnproject", "/home/u/фото.png"};
    struct Case {
        const char* name;
        platform::WebMessage message;
        std::vector<std::string> latest;
        std::optional<std::string> payload;
    };
    // What follows the colon is the id that is echoed back. A nullopt payload means the message is
    // not answered at all, while an empty paths list is still an answer. One name against two
    // dropped paths gives no paths. With equal counts the entries are judged separately: "b.png"
    // does not match "фото.png", so only the first path is returned.
    const Case cases[] = {
        {"prefix alone", text("qn-drop-paths:"), {}, R"({"id":"","paths":[]})"},
        {"two files in order", text("qn-drop-paths:lx3-1", {"a.qnproject", "фото.png"}), drop,
         R"({"id":"lx3-1","paths":["/home/u/a.qnproject","/home/u/фото.png"]})"},
        {"count differs: a stale drop", text("qn-drop-paths:k", {"a.qnproject"}), drop, R"({"id":"k","paths":[]})"},
        {"no names: every path of the drop", text("qn-drop-paths:u"), drop,
         R"({"id":"u","paths":["/home/u/a.qnproject","/home/u/фото.png"]})"},
        {"a name differs", text("qn-drop-paths:k", {"a.qnproject", "b.png"}), drop,
         R"({"id":"k","paths":["/home/u/a.qnproject"]})"},
        {"last prefix character missing", text("qn-drop-paths", {}), drop, std::nullopt},
        {"posted as JSON text", text(R"("qn-drop-paths:k")"), drop, std::nullopt},
        {"not text", platform::WebMessage{false, "qn-drop-paths:k", {}}, drop, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drop_paths_payload(c.message, c.latest), c.payload) << c.name;
    }
}

TEST(OutsideDrop, ThePayloadNamesThePathsInOrderAndThePagePoint) {
    // The page point is written as floating point, so 90 comes out as 90.0, and the Cyrillic
    // letters are not escaped.
    EXPECT_EQ(outside_drop_payload(platform::OutsideDrop{{"/д/б.mp4", "/a b/c.png"}, 412.5, 90}),
              R"({"paths":["/д/б.mp4","/a b/c.png"],"x":412.5,"y":90.0})");
}

TEST(BrowserKeys, CtrlWithoutAltTurnsOffTheBrowserLettersAndF5IsAlwaysOff) {
    using Key = platform::KeyDown::Key;
    struct Case {
        Key key;
        bool ctrl;
        bool alt;
        bool off;
    };
    // F5 is off in all four combinations of Ctrl and Alt. R is off with Ctrl alone and passes
    // again once Alt is held too.
    const Case cases[] = {
        {Key::r, true, false, true},   {Key::h, true, false, true},  {Key::j, true, false, true},
        {Key::u, true, false, true},   {Key::f5, true, false, true}, {Key::f5, false, false, true},
        {Key::f5, false, true, true},  {Key::f5, true, true, true},  {Key::r, true, true, false},
        {Key::r, false, false, false}, {Key::other, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser_key_filter(platform::KeyDown{c.key, c.ctrl, c.alt}), c.off)
            << static_cast<int>(c.key) << " ctrl=" << c.ctrl << " alt=" << c.alt;
    }
}

class PendingProjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unique to this process: ctest runs several of these tests at once.
        std::string pattern = (std::filesystem::temp_directory_path() / "qn-pending-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer, and dir
        // can be set only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // This directory and the dangling link below have project extensions but are not regular
        // files, so only the is_file check can keep them out.
        std::filesystem::create_directories(dir / "folder.qnproject");
        for (const char* name : {"a.qnproject", "B.QNPROJECT", "c.qnd", "notes.txt"}) std::ofstream(dir / name) << "x";
        std::filesystem::create_symlink(dir / "missing.qnd", dir / "broken.qnd");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string at(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(PendingProjectsTest, KeepsExistingProjectFilesAsGivenOnceEach) {
    PendingProjects list;
    auto is_file = [](const std::string& p) { return std::filesystem::is_regular_file(p); };
    // The first entry stands where argv holds the program name, so c.qnd is missing from the
    // result although the file exists. The last entry is a real path behind a dash and is left out
    // like an option.
    const std::vector<std::string> first = {at("c.qnd"),           at("a.qnproject"),   "--autostart",
                                            "",                    at("B.QNPROJECT"),   at("folder.qnproject"),
                                            at("broken.qnd"),      at("notes.txt"),     at("a.qnproject"),
                                            "-" + at("c.qnd")};
    list.add_from_argv(first, is_file);
    // A later start names one again, and one through another spelling.
    const std::string other_spelling = (dir / "." / "a.qnproject").string();
    const std::vector<std::string> second = {"prog", at("a.qnproject"), other_spelling};
    list.add_from_argv(second, is_file);
    // Duplicates are found by the text of the path, across both calls: the "/./" spelling names
    // the same file and still gets its own entry. Taking the list also empties it.
    EXPECT_EQ(list.take(), (std::vector<std::string>{at("a.qnproject"), at("B.QNPROJECT"), other_spelling}));
    EXPECT_TRUE(list.take().empty());
}

}  // namespace
}  // namespace qn::app
