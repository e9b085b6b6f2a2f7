/*
 * Checks how the file dialog commands turn a page's request into a platform dialog and its outcome
 * into one answer. A command logs the opening and posts its work, the fake service's main loop
 * then shows the dialog, and the test plays the user by calling the stored completion. Tests
 * therefore have to call run_main() before they look at a request or use a completion. The support
 * file tests follow the same path, with a fetch after a path is chosen.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/dialogs_commands.h"
#include "app/desktop/support_save.h"
#include "support/support_rules.h"

namespace {

using namespace qn::app;
using qn::platform::DialogOutcome;

TEST(SaveDialogFilter, LabelIsUpperAndExtensionLowerCase) {
    struct Case {
        std::optional<std::string> ext;
        std::string label, extension;
    };
    // No extension falls back to JSON. "Straße" becomes "STRASSE", one letter turning into two,
    // and Cyrillic changes case as well, so the conversion cannot work byte by byte in ASCII.
    const Case cases[] = {
        {std::nullopt, "JSON", "json"},
        {"Png", "PNG", "png"},
        {"mp4", "MP4", "mp4"},
        {"Straße", "STRASSE", "straße"},
        {"ЖПГ", "ЖПГ", "жпг"},
    };
    for (const Case& c : cases) {
        const auto filter = save_filter_for(c.ext);
        EXPECT_EQ(filter.label, c.label) << c.ext.value_or("null");
        EXPECT_EQ(filter.extensions, std::vector<std::string>{c.extension}) << c.ext.value_or("null");
    }
}

// A service whose dialogs and main loop the test drives by hand.
struct FakeDialogs {
    // Work waits here until run_main(), which lets a test look at the state before the dialog
    // opens or throw the work away.
    std::vector<std::function<void()>> posted;
    std::vector<std::string> log;
    std::optional<qn::platform::FolderDialogRequest> folder_request;
    std::optional<qn::platform::SaveDialogRequest> save_request;
    std::optional<qn::platform::OpenDialogRequest> open_request;
    // The folder, save and single-file open dialogs share this slot, so a later dialog replaces
    // the completion of an earlier one.
    DialogOutcome pending;
    qn::platform::DialogChoices pending_many;

    // The callbacks point back to this object, so the fake must stay in place and outlive the
    // service and whatever was built from it.
    DialogService service() {
        DialogService s;
        s.post = [this](std::function<void()> fn) { posted.push_back(std::move(fn)); };
        s.log = [this](std::string_view name, std::string_view detail) {
            log.push_back(std::string(name) + " " + std::string(detail));
        };
        s.folder = [this](qn::platform::FolderDialogRequest r, DialogOutcome done) {
            folder_request = std::move(r);
            pending = std::move(done);
        };
        s.save = [this](qn::platform::SaveDialogRequest r, DialogOutcome done) {
            save_request = std::move(r);
            pending = std::move(done);
        };
        s.open = [this](qn::platform::OpenDialogRequest r, DialogOutcome done) {
            open_request = std::move(r);
            pending = std::move(done);
        };
        s.open_many = [this](qn::platform::OpenDialogRequest r, qn::platform::DialogChoices done) {
            open_request = std::move(r);
            pending_many = std::move(done);
        };
        return s;
    }
    void run_main() {
        // The queue is moved out first, so work that posts more work does not change the vector
        // being walked; the new entries wait for the next run.
        auto work = std::move(posted);
        posted.clear();
        for (auto& fn : work) fn();
    }
};

using Answers = std::vector<std::string>;
// Reduces the three possible results to text: a failure is "error", a success without a path is
// "null", and otherwise the path itself. The list is held by reference and must outlive the
// completion.
Completion<std::optional<std::string>> collect(Answers& answers) {
    return [&answers](qn::base::Result<std::optional<std::string>> r) {
        answers.push_back(r ? r->value_or("null") : "error");
    };
}

TEST(DialogCommands, TheDialogOpensOnTheMainLoopAndAnswersOnce) {
    FakeDialogs fake;
    Answers answers;
    pick_directory(fake.service(), {std::string("Папка")}, collect(answers));
    // Nothing is shown from the worker itself.
    EXPECT_FALSE(fake.folder_request.has_value());
    // The opening is logged by the command itself, before the main loop has run anything.
    EXPECT_EQ(fake.log, std::vector<std::string>{"dialog.open kind=folder"});
    fake.run_main();
    ASSERT_TRUE(fake.folder_request.has_value());
    EXPECT_EQ(fake.folder_request->title, std::optional<std::string>("Папка"));
    EXPECT_TRUE(answers.empty());
    // The platform reporting twice must change nothing: the second path appears neither in the
    // answers nor as another result line in the log.
    fake.pending(std::string("/home/u/Копии"));
    fake.pending(std::string("/again"));
    EXPECT_EQ(answers, Answers{"/home/u/Копии"});
    EXPECT_EQ(fake.log, (std::vector<std::string>{"dialog.open kind=folder", "dialog.result kind=folder picked=true"}));
}

TEST(DialogCommands, SaveRequestCarriesTheNameAndOneFilter) {
    FakeDialogs fake;
    Answers answers;
    pick_save_file(fake.service(), {"report.mp4", std::string("Mp4")}, collect(answers));
    fake.run_main();
    ASSERT_TRUE(fake.save_request.has_value());
    EXPECT_EQ(fake.save_request->file_name, "report.mp4");
    ASSERT_EQ(fake.save_request->filters.size(), 1u);
    EXPECT_EQ(fake.save_request->filters[0].label, "MP4");
    // A dismissed dialog is a success without a value, so the page gets null and not an error.
    fake.pending(std::nullopt);
    EXPECT_EQ(answers, Answers{"null"});
    EXPECT_EQ(fake.log, (std::vector<std::string>{"dialog.open kind=save", "dialog.result kind=save picked=false"}));
}

TEST(DialogCommands, AnOutcomeThatNeverComesAnswersNull) {
    FakeDialogs fake;
    Answers answers;
    pick_directory(fake.service(), {std::nullopt}, collect(answers));
    // Destroying the queued work also destroys the completion it held, and that alone must produce
    // the null answer and the closing log line.
    fake.posted.clear();  // the main loop ended before it ran the dialog
    EXPECT_EQ(answers, Answers{"null"});
    EXPECT_EQ(fake.log.back(), "dialog.result kind=folder picked=false");
}

TEST(DialogCommands, TheSupportFileSaveAsksInDownloadsAndDownloadsNothingWhenDismissed) {
    FakeDialogs fake;
    std::vector<std::string> answers;
    auto collect_saved = [&answers](qn::base::Result<std::optional<qn::support::SavedSupportFile>> r) {
        answers.push_back(!r ? r.error().message : *r ? (*r)->path : "null");
    };
    // The offered name comes from the request, so it is reduced to a plain file name: the
    // directories before the last slash go and the colon becomes an underscore.
    support_file_save(fake.service(), std::filesystem::path("/home/u/Загрузки"), {"17", "../../etc/отчёт: 1.pdf"},
                      collect_saved);
    fake.run_main();
    ASSERT_TRUE(fake.save_request.has_value());
    EXPECT_EQ(fake.save_request->file_name, "отчёт_ 1.pdf");
    EXPECT_EQ(fake.save_request->folder, std::optional<std::string>("/home/u/Загрузки"));
    EXPECT_TRUE(fake.save_request->filters.empty());
    fake.pending(std::nullopt);
    EXPECT_EQ(answers, std::vector<std::string>{"null"});
    EXPECT_EQ(fake.log, (std::vector<std::string>{"dialog.open kind=save", "dialog.result kind=save picked=false"}));

    // Without a known Downloads folder the dialog starts where it always does.
    FakeDialogs plain;
    // An empty name falls back to "file", so the dialog still has something to offer.
    support_file_save(plain.service(), std::nullopt, {"17", ""}, collect_saved);
    plain.run_main();
    ASSERT_TRUE(plain.save_request.has_value());
    EXPECT_EQ(plain.save_request->file_name, "file");
    EXPECT_EQ(plain.save_request->folder, std::nullopt);
}

TEST(DialogCommands, AChosenSupportFilePathIsFetchedOffTheMainLoop) {
    qn::support::set_support_hooks({});  // no data folder: the fetch fails before the network
    FakeDialogs fake;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::string> answer;
    // The answer may come from another thread, so the callback writes it under the lock that the
    // wait below uses.
    support_file_save(fake.service(), std::nullopt, {"17", "a.png"},
                      [&](qn::base::Result<std::optional<qn::support::SavedSupportFile>> r) {
                          std::lock_guard guard(lock);
                          answer = r ? "saved" : r.error().message;
                          changed.notify_all();
                      });
    fake.run_main();
    fake.pending(std::string("/tmp/never-written.png"));
    // The lock is taken only after the dialog's completion has returned, so the callback is free
    // to take it. The predicate looks at the answer first, so a notification sent before the wait
    // is not lost.
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "unknown path");
    EXPECT_FALSE(std::filesystem::exists("/tmp/never-written.png"));
}

}  // namespace

TEST(DialogCommands, OpenRequestKeepsOnlyPlainExtensions) {
    FakeDialogs fake;
    Answers answers;
    // From the first filter "*", "../x" and the empty entry are dropped and three extensions
    // remain. "[a]" is dropped too, which leaves the second filter with none.
    PickOpenFileArgs args{std::string("Открыть"),
                          {{"Задача QN Veduzade", {"qnd", "qnproject", "zip", "*", "../x", ""}}, {"Пусто", {"[a]"}}},
                          std::nullopt};
    pick_open_file(fake.service(), std::move(args), collect(answers));
    fake.run_main();
    ASSERT_TRUE(fake.open_request.has_value());
    EXPECT_EQ(fake.open_request->title, std::optional<std::string>("Открыть"));
    // A filter left with no extension would hide every file: it is dropped.
    ASSERT_EQ(fake.open_request->filters.size(), 1u);
    EXPECT_EQ(fake.open_request->filters[0].label, "Задача QN Veduzade");
    EXPECT_EQ(fake.open_request->filters[0].extensions, (std::vector<std::string>{"qnd", "qnproject", "zip"}));
    fake.pending(std::string("/home/u/Ролик.QND"));
    EXPECT_EQ(answers, Answers{"/home/u/Ролик.QND"});
    EXPECT_EQ(fake.log, (std::vector<std::string>{"dialog.open kind=open", "dialog.result kind=open picked=true"}));
}

TEST(DialogCommands, SeveralFilesComeInTheirOrderAndADismissalIsEmpty) {
    using Lists = std::vector<std::vector<std::string>>;
    FakeDialogs fake;
    Lists answers;
    auto collect_many = [&answers](qn::base::Result<std::vector<std::string>> r) {
        answers.push_back(r ? *r : std::vector<std::string>{"error"});
    };
    // The "*" next to "mp4" is removed, because it would make that filter match everything;
    // standing alone it is kept.
    PickOpenFileArgs args{std::string("Импорт в проект"), {{"Видео", {"mp4", "*"}}, {"Все файлы", {"*"}}}, true};
    pick_open_files(fake.service(), args, collect_many);
    fake.run_main();
    ASSERT_TRUE(fake.open_request.has_value());
    EXPECT_EQ(fake.open_request->title, std::optional<std::string>("Импорт в проект"));
    ASSERT_EQ(fake.open_request->filters.size(), 2u);
    EXPECT_EQ(fake.open_request->filters[0].extensions, std::vector<std::string>{"mp4"});
    // A filter of "*" alone is the one for every file.
    EXPECT_EQ(fake.open_request->filters[1].label, "Все файлы");
    EXPECT_EQ(fake.open_request->filters[1].extensions, std::vector<std::string>{"*"});
    // The names are deliberately not in alphabetical order, so a sort anywhere on the way would
    // show. The second call must be ignored, as with a single file.
    fake.pending_many({"/home/u/б.mp4", "/home/u/а.mp4"});
    fake.pending_many({"/again"});
    pick_open_files(fake.service(), args, collect_many);
    fake.run_main();
    // For several files a dismissal is an empty list, which is answered as a success with
    // picked=false in the log.
    fake.pending_many({});
    EXPECT_EQ(answers, (Lists{{"/home/u/б.mp4", "/home/u/а.mp4"}, {}}));
    EXPECT_EQ(fake.log, (std::vector<std::string>{"dialog.open kind=open-many", "dialog.result kind=open-many picked=true",
                                                  "dialog.open kind=open-many", "dialog.result kind=open-many picked=false"}));
}
