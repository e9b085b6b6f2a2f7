// HTML printed to PDF in the real hidden web view (a display is needed): the
// file in the export folder with the page's text, scripts and navigation
// shut out, a page that never finishes loading, an old PDF kept through a
// failed print, and nothing left behind on any path.
#include "ai/pdf.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/doc_fixtures.h"
#include "ai/doctext.h"
#include "common/file_bytes.h"
#include "common/temp_folder.h"
#include "fakes/test_keyring.h"
#include "platform/main_thread.h"
#include "platform/print_window.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(PdfDocName, TheStemIsACleanFileNameOrDocument) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" . .. . ", "Документ"}, {"", "Документ"},        {"Отчёт: итоги?", "Отчёт_ итоги_"},
        {"  .Итоги.  ", "Итоги"}, {"a/b\\c*d", "a_b_c_d"}, {"CON", "CON_"},
    };
    for (const auto& [name, stem] : cases) {
        EXPECT_EQ(pdf_doc_name(name), stem) << name;
        EXPECT_EQ(pdf_file_stem(name), stem) << name;
    }
}

// Gives each test its own storage: a config.json in the temporary folder names root_ as the
// storage root, and env_ looks for settings there. The exports therefore land under that folder
// and not in a user's own files.
class PrintToPdf : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        if (gtk_init_check(nullptr, nullptr) == FALSE) GTEST_SKIP() << "no display";
        // WebKit asks the Secret Service for stored logins: the tests' keyring, never a desktop's.
        ASSERT_TRUE(fakes::ensure_test_keyring(QN_SOURCE_DIR)) << "the test needs the Secret Service of scripts/start-keyring";
        // Named here but not created; the last test relies on the folder being absent until
        // something is written.
        root_ = dir_ / "root";
        fs::create_directories(dir_ / "config");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a print can read it.
        std::ofstream(dir_ / "config" / "config.json") << R"({"storage_root": ")" << root_.string() << R"("})";
        env_.settings_dir = [dir = dir_] { return std::optional<fs::path>(dir / "config"); };
        exports_ = root_ / "files" / "_export";
    }

    // The answer, with the main loop turning meanwhile as the program's does.
    base::Result<std::string> print(const std::string& html, const std::string& name, PrintBounds bounds = {}) {
        std::optional<base::Result<std::string>> answer;
        // Storing the answer through run_on_main keeps it to the main thread, which also reads it
        // in the loop below, whichever thread the callback comes on.
        print_html_to_pdf(env_, html, name, [&](base::Result<std::string> got) {
            platform::run_on_main([&answer, got = std::move(got)] { answer = got; });
        }, bounds);
        // A callback that does not come within 60 s turns into a failed result, so the test ends
        // instead of hanging.
        pump_until([&] { return answer.has_value(); }, std::chrono::seconds(60));
        if (!answer) return base::fail("no answer");
        return *answer;
    }

    template <class Done>
    bool pump_until(Done done, std::chrono::milliseconds bound) {
        const auto until = Clock::now() + bound;
        // The condition is tested before the clock, so one that already holds returns true even
        // with the time used up. The iteration does not block, which lets the bound take effect
        // when no event arrives.
        while (!done()) {
            if (Clock::now() > until) return false;
            g_main_context_iteration(nullptr, FALSE);
        }
        return true;
    }

    // What the export folder holds besides the PDFs named.
    std::vector<std::string> strays(const std::vector<std::string>& kept) {
        std::vector<std::string> out;
        // The iterator throws if the folder does not exist, so call this only once a print or the
        // test itself has made it.
        for (const auto& entry : fs::directory_iterator(exports_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(kept.begin(), kept.end(), name) == kept.end()) out.push_back(name);
        }
        return out;
    }

    // The final dash sends the text to standard output, and the quotes keep a path with blanks in
    // one piece for the shell.
    static std::string pdf_text(const fs::path& pdf) { return testing::output_of("pdftotext '" + pdf.string() + "' -"); }

    fs::path root_;
    fs::path exports_;
    storage::StorageEnv env_;
};

TEST_F(PrintToPdf, ACyrillicPageOfThreePagesLandsInTheExportFolderAndReadsBack) {
    // The two forced page breaks make three pages, the count expected further down.
    const std::string html =
        R"(<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>т</title></head><body>)"
        R"(<h1>Съёмка ролика</h1><p>Свет и звук.</p><p style="page-break-before:always">Вторая страница</p>)"
        R"(<p style="page-break-before:always">Третья страница</p></body></html>)";
    auto path = print(html, "Отчёт: итоги?");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, (exports_ / "Отчёт_ итоги_.pdf").string());
    const std::string text = pdf_text(*path);
    for (const char* expected : {"Съёмка ролика", "Свет и звук.", "Вторая страница", "Третья страница"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
    }
    auto read = extract_document_text(*path);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->kind, "pdf");
    EXPECT_EQ(read->pages, 3u);
    EXPECT_TRUE(read->text.starts_with("Съёмка ролика\nСвет и звук.")) << read->text;
    // By the time the answer is in, the hidden window must be gone and the folder must hold the
    // finished PDF alone, with no working file beside it.
    EXPECT_TRUE(platform::print_window_labels().empty());
    EXPECT_EQ(strays({"Отчёт_ итоги_.pdf"}), std::vector<std::string>{});

    // The same name again: one PDF, the newer one.
    auto again = print(R"(<html><meta charset="utf-8"><body>Новая версия</body></html>)", "Отчёт: итоги?");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *path);
    EXPECT_NE(pdf_text(*again).find("Новая версия"), std::string::npos);
    EXPECT_EQ(strays({"Отчёт_ итоги_.pdf"}), std::vector<std::string>{});
}

TEST_F(PrintToPdf, APageCanNeitherRunScriptNorLeaveForAnotherAddress) {
    // The target really exists, so a navigation that got through would show its text in the PDF
    // instead of failing unseen.
    const fs::path elsewhere = dir_ / "elsewhere.html";
    testing::write_bytes(elsewhere, R"(<html><meta charset="utf-8"><body>Чужая страница</body></html>)");
    // Three attempts in one page: a refresh that leaves at once, a script that rewrites the
    // paragraph, and a script that sets the location.
    const std::string html =
        R"(<html><head><meta charset="utf-8"><meta http-equiv="refresh" content="0; url=file://)" + elsewhere.string() +
        R"("></head><body><p id="t">Исходный текст</p><script>)"
        R"(document.getElementById("t").textContent = "Изменено скриптом";)"
        R"(try { window.webkit.messageHandlers.qn.postMessage("{}"); } catch (e) {})"
        R"(location.href = "file://)" + elsewhere.string() + R"(";</script></body></html>)";
    auto path = print(html, "script");
    ASSERT_TRUE(path) << path.error().message;
    const std::string text = pdf_text(*path);
    // Checked first because the two absences below would also hold for an empty page.
    EXPECT_NE(text.find("Исходный текст"), std::string::npos) << text;
    EXPECT_EQ(text.find("Изменено скриптом"), std::string::npos) << text;
    EXPECT_EQ(text.find("Чужая страница"), std::string::npos) << text;
}

TEST_F(PrintToPdf, APageThatNeverFinishesLoadingIsPrintedOnceItsTimeIsUp) {
    // A server that takes the connection and never answers.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    // The port stays 0, so the system picks a free one at bind; getsockname then reads it back for
    // the image's address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // There is no accept: the kernel completes the connection into the backlog, so the image
    // request is sent and then waits for a reply that does not come.
    ASSERT_EQ(::listen(server, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string html = R"(<html><meta charset="utf-8"><body><p>Ждём картинку</p><img src="http://127.0.0.1:)" +
                             std::to_string(ntohs(address.sin_port)) + R"(/never.png"></body></html>)";
    PrintBounds bounds;
    bounds.load = std::chrono::milliseconds(1500);
    bounds.settle = std::chrono::milliseconds(200);
    const auto started = Clock::now();
    auto path = print(html, "waiting", bounds);
    const auto took = Clock::now() - started;
    ::close(server);
    ASSERT_TRUE(path) << path.error().message;
    // At least 1500 + 200 = 1700 ms must pass, which shows that the print waited out both bounds
    // and did not start early.
    EXPECT_GE(took, bounds.load + bounds.settle);
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_NE(pdf_text(*path).find("Ждём картинку"), std::string::npos);
    EXPECT_TRUE(platform::print_window_labels().empty());
    EXPECT_EQ(strays({"waiting.pdf"}), std::vector<std::string>{});
}

TEST_F(PrintToPdf, AFailedPrintKeepsTheOldPdfAndLeavesNothingBehind) {
    fs::create_directories(exports_);
    // Not a valid PDF, which does not matter here, as the file is just compared byte for byte.
    const std::string old = "%PDF-1.4 the earlier document";
    testing::write_bytes(exports_ / "Итоги.pdf", old);
    PrintBounds bounds;
    // One millisecond is too short for a print, so the failure comes while the print is still
    // under way.
    bounds.print = std::chrono::milliseconds(1);
    auto path = print(R"(<html><body>new</body></html>)", "Итоги", bounds);
    ASSERT_FALSE(path);
    // The wording is fixed: it speaks of a minute and a half although the bound here was 1 ms.
    EXPECT_EQ(path.error().message, "печать не уложилась в полторы минуты");
    EXPECT_EQ(qn::testing::read_file(exports_ / "Итоги.pdf"), old);
    EXPECT_TRUE(platform::print_window_labels().empty());
    // The print went on past its bound: what it wrote goes once it ends.
    EXPECT_TRUE(pump_until([&] { return strays({"Итоги.pdf"}).empty(); }, std::chrono::seconds(30)))
        << testing::output_of("ls -la '" + exports_.string() + "'");
    // Compared a second time because the late print has ended only now and must not have replaced
    // the old file either.
    EXPECT_EQ(qn::testing::read_file(exports_ / "Итоги.pdf"), old);
}

TEST_F(PrintToPdf, WithoutAStorageRootNothingIsWritten) {
    // The settings folder stays and just its file goes, so a storage root can no longer be found.
    fs::remove(dir_ / "config" / "config.json");
    auto path = print("<html><body>x</body></html>", "x");
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "storage root not set");
    // The failure has to come before folders are made: not even the root may appear.
    EXPECT_FALSE(fs::exists(root_));
}

}  // namespace
}  // namespace qn::ai
