// Text out of Word and PDF files made here: the reader by extension, the
// Word body's walk, the tidying, the bounds and every refusal sentence.
#include "ai/doctext.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/doc_fixtures.h"
#include "common/temp_folder.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;
using testing::para;
using testing::pdf_of_pages;
using testing::word_package;
using testing::write_bytes;

// Each test works in the temporary folder dir_; file() puts the given bytes there under a name,
// since the name's extension decides which reader is used.
class DocumentText : public qn::testing::TempFolderTest {
protected:
    fs::path file(const std::string& name, std::string_view bytes) {
        const fs::path path = dir_ / name;
        write_bytes(path, bytes);
        return path;
    }
};

// The body mixes what must be kept (runs, tabs, breaks, table cells) with what must be left out: a
// hyperlink's text, deleted text and a table nested in a cell.
TEST_F(DocumentText, WordBodyGivesParagraphsTableCellsAndBreaksAsTidyLines) {
    const std::string body =
        para({}) + para({"Отчёт"}) +
        // A letter, three blanks and a letter, then a tab element and a third letter.
        R"(<w:p><w:r><w:t xml:space="preserve">a   b</w:t><w:tab/><w:t>c</w:t></w:r></w:p>)" + para({}) + para({}) +
        para({}) + R"(<w:p><w:r><w:t>до</w:t><w:br/><w:t>после</w:t></w:r>)"
                   R"(<w:hyperlink><w:r><w:t>ссылка</w:t></w:r></w:hyperlink><w:r><w:delText>стёрто</w:delText></w:r></w:p>)"
                   R"(<w:tbl><w:tr><w:tc>)" +
        para({"A1"}) + R"(</w:tc><w:tc>)" + para({"B", "1"}) + R"(</w:tc></w:tr><w:tr><w:tc>)" + para({"A2"}) +
        R"(<w:tbl><w:tr><w:tc>)" + para({"вложенная"}) + R"(</w:tc></w:tr></w:tbl></w:tc><w:tc>)" + para({"B2"}) +
        R"(</w:tc></w:tr></w:tbl>)"
        R"(<w:p><w:r><w:drawing><wp:inline xmlns:wp="x"/></w:drawing></w:r><w:r><w:t xml:space="preserve"> </w:t></w:r></w:p>)" +
        para({" Конец ", " "}) + para({}) + para({});
    // The upper-case extension also checks that the choice of reader ignores case.
    auto got = extract_document_text(file("Отчёт.DOCX", word_package(body)));
    ASSERT_TRUE(got) << got.error().message;
    // Each cell paragraph gets its own line, and the runs B and 1 join into B1. Three empty
    // paragraphs shrink to one blank line, and so does the paragraph holding only a drawing and a
    // blank, just before the last word. Empty paragraphs at either end vanish.
    EXPECT_EQ(got->text, "Отчёт\na b c\n\nдо\nпосле\nA1\nB1\nA2\nB2\n\nКонец");
    EXPECT_EQ(got->kind, "docx");
    EXPECT_EQ(got->pages, 0u);
    // Line breaks are counted too: 29 visible characters, 2 blanks within a line and 9 breaks.
    EXPECT_EQ(got->chars, 40u);
}

TEST_F(DocumentText, CharsCountScalarValuesNotBytes) {
    auto got = extract_document_text(file("hello.docx", word_package(para({"Привет"}))));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->text, "Привет");
    // Six Cyrillic letters take 12 bytes in UTF-8, so a byte count would show up here.
    EXPECT_EQ(got->chars, 6u);
}

// The package relationship decides which part is read, not the customary word/document.xml, which
// is present here as a decoy with other text.
TEST_F(DocumentText, MainPartIsTheOneThePackageNamesUnderAnyPrefix) {
    const std::string rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
        R"(Target="/doc/main.xml"/></Relationships>)";
    // Elements are matched by namespace and not by prefix: x is bound to the Word namespace and
    // read, while w is never declared in this part and its paragraph is ignored.
    const std::string main =
        R"(<x:document xmlns:x="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><x:body>)"
        R"(<x:p><x:r><x:t>главная</x:t></x:r></x:p><w:p><w:r><w:t>чужая</w:t></w:r></w:p></x:body></x:document>)";
    const std::string package =
        testing::zip_of({{"_rels/.rels", rels}, {"doc/main.xml", main}, {"word/document.xml", testing::word_part(para({"не та"}))}});
    auto got = extract_document_text(file("named.docx", package));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->text, "главная");
}

TEST_F(DocumentText, PdfGivesItsTextLayerAndPageCount) {
    std::vector<std::string> pages;
    for (int i = 1; i <= 12; ++i) pages.push_back("Page " + std::to_string(i));
    auto got = extract_document_text(file("REPORT.PDF", pdf_of_pages(pages)));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->kind, "pdf");
    EXPECT_EQ(got->pages, 12u);
    // Pages are set apart by one blank line; 15 characters cover the first page, the gap and the
    // second page with its line break.
    EXPECT_EQ(got->text.substr(0, 15), "Page 1\n\nPage 2\n");
}

// A declared size past the bound is refused before anything is inflated; one
// that understates what the entry holds stops the reading at the declared size.
std::string with_declared_size(std::string package, std::uint32_t size) {
    // The search takes the first header of each kind, which is the right one only because these
    // packages hold a single entry.
    const std::size_t central = package.find("PK\x01\x02");
    const std::size_t local = package.find("PK\x03\x04");
    if (central == std::string::npos || local == std::string::npos) throw std::runtime_error("no ZIP headers");
    // ZIP keeps the uncompressed size twice, at offset 24 of the central header and 22 of the
    // local one. Both are changed so that the two headers agree with each other and only the data
    // contradicts them.
    for (const std::size_t at : {central + 24, local + 22}) {
        // The size is stored low byte first: 10 becomes 0a 00 00 00.
        for (int i = 0; i < 4; ++i) package[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    }
    return package;
}

// Each row fails at a different stage: the name, opening the file, its size, its format, and
// finally the text found in it.
TEST_F(DocumentText, RefusalsNameWhatWentWrong) {
    // The length is given because the bytes contain zeros, at which a plain literal would be cut
    // short.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string word = word_package(para({"Текст документа, который длиннее десяти байт."}));
    fs::create_directory(dir_ / "folder.docx");
    const fs::path big = dir_ / "big.pdf";
    write_bytes(big, "%PDF-1.4\n");
    // Setting the length gives a file one byte over the limit without the test writing all that
    // data.
    fs::resize_file(big, doc_file_limit + 1);
    // One page more than allowed, each with text, so that the page count is the reason for refusal
    // and not a missing text layer.
    std::vector<std::string> many(static_cast<std::size_t>(pdf_page_limit) + 1, "x");
    struct Case {
        std::string name;
        // With none, nothing is written: the file is either absent on purpose or was prepared
        // above, like folder.docx and big.pdf.
        std::optional<std::string> bytes;  // none: no such file
        std::string error;  // the start of the sentence
    };
    // notes.txt and the .DOC file do not exist yet get their format sentences, so the name is
    // judged first. A name that starts with its only dot, or ends in a dot, has no extension. Text
    // made only of punctuation, such as dots or dashes, counts as no text in both formats.
    const std::vector<Case> cases = {
        {"notes.txt", std::nullopt, "Формат .txt не поддержан: нужен PDF или .docx."},
        {"старый.DOC", std::nullopt, "Старый формат .doc не читается. Пересохраните файл как .docx."},
        {".pdf", std::string("%PDF"), "У файла нет расширения — непонятно, чем его читать."},
        {"report.", std::string("x"), "У файла нет расширения — непонятно, чем его читать."},
        {"README", std::string("x"), "У файла нет расширения — непонятно, чем его читать."},
        {"absent.pdf", std::nullopt, "файл не прочитался: No such file or directory (os error 2)"},
        {"folder.docx", std::nullopt, "файл не прочитался: Is a directory (os error 21)"},
        {"big.pdf", std::nullopt, "Файл больше 64 МБ: такие документы приложение не читает."},
        {"picture.pdf", png, "это не похоже на PDF: "},
        {"many.pdf", pdf_of_pages(many), "В PDF больше 2000 страниц: такие документы приложение не читает."},
        {"scan.pdf", pdf_of_pages({"", ""}),
         "В этом PDF нет текстового слоя — похоже, это скан. Распознавание картинок приложение не делает: нужен PDF с "
         "текстом."},
        {"dots.pdf", pdf_of_pages({"... -- !"}), "В этом PDF нет текстового слоя — похоже, это скан."},
        {"empty.docx", word_package(""), "В документе нет текста."},
        {"dashes.docx", word_package(para({"— … -", "   "}) + para({})), "В документе нет текста."},
        {"notword.docx", testing::zip_of({{"readme.txt", "просто архив"}}),
         "Word не разобрался: в пакете нет части word/document.xml"},
        {"garbage.docx", std::string("это не архив, а просто текст"), "Word не разобрался: "},
        {"broken.docx", testing::zip_of({{"word/document.xml", "<w:document><w:body>"}}),
         "Word не разобрался: word/document.xml: "},
        {"bomb.docx", with_declared_size(word, static_cast<std::uint32_t>(docx_part_limit + 1)),
         "Word не разобрался: текст документа распаковывается больше чем в 256 МБ"},
        {"liar.docx", with_declared_size(word, 10),
         "Word не разобрался: архив «liar.docx»: файл «word/document.xml» больше заявленного размера"},
    };
    for (const Case& c : cases) {
        const fs::path path = c.bytes ? file(c.name, *c.bytes) : dir_ / c.name;
        auto got = extract_document_text(path);
        // This must stop the test, because the next line reads the error, which exists only on
        // failure.
        ASSERT_FALSE(got) << c.name << " read as " << got->text;
        // Only the start is compared, so details that follow the fixed wording, such as a parser's
        // own message, are not pinned.
        EXPECT_EQ(got.error().message.substr(0, c.error.size()), c.error) << c.name << ": " << got.error().message;
    }
}

TEST(DocTextTidy, LinesAreTrimmedJoinedAndKeepOneBlankLineBetween) {
    // Only a line feed ends a line: a lone carriage return acts as a blank, so "one\rtwo" becomes
    // "one two". No-break, em and ideographic spaces are treated like ordinary blanks, both at the
    // edges and inside a line.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\r\n  \n a \t\u00a0 b \r\n\r\n\r\n c\n\n", "a b\n\nc"},
        {"one\rtwo\n", "one two"},
        {"", ""},
        {"\n\n\n", ""},
        {"\u2003x\u3000", "x"},
    };
    for (const auto& [raw, tidy] : cases) EXPECT_EQ(tidy_document_text(raw), tidy) << raw;
}

// The command's answer as it comes from the blocking pool.
class ReadDocument : public ::testing::Test {
protected:
    // Waits for the callback and hands its result back as a return value. The caller supplies the
    // reader, so any.pdf need not exist, and the time bound, so a test can make it short.
    base::Result<ai::DocText> read(DocTextReader reader, std::chrono::milliseconds bound) {
        std::mutex lock;
        std::condition_variable cv;
        std::optional<base::Result<ai::DocText>> answer;
        read_document(
            "any.pdf",
            [&](base::Result<ai::DocText> got) {
                // The answer can arrive from another thread, so storing it and checking for it
                // share one lock.
                std::lock_guard guard(lock);
                answer = std::move(got);
                cv.notify_all();
            },
            bound, std::move(reader));
        std::unique_lock guard(lock);
        EXPECT_TRUE(cv.wait_for(guard, std::chrono::seconds(20), [&] { return answer.has_value(); }));
        // Reached when 20 seconds pass without an answer; a failure is returned so that the
        // caller's own checks still run.
        if (!answer) return base::fail("no answer");
        return std::move(*answer);
    }
};

TEST_F(ReadDocument, AReadingPastItsBoundIsAnsweredAndOneThatBreaksOffSaysSo) {
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    auto stuck = read(
        [&](const fs::path&) -> base::Result<ai::DocText> {
            // Blocks until the test sets release, standing in for a parser that hangs for longer
            // than the 50 ms bound.
            std::unique_lock guard(lock);
            cv.wait(guard, [&] { return release; });
            return ai::DocText{"поздно", 6, "pdf", 1};
        },
        std::chrono::milliseconds(50));
    ASSERT_FALSE(stuck);
    // The sentence is fixed text: it speaks of two minutes although the bound here is 50 ms.
    EXPECT_EQ(stuck.error().message, "разбор не уложился в две минуты");
    {
        // The answer came while the reader was still blocked, so it must now be let go, or its
        // thread would wait forever.
        std::lock_guard guard(lock);
        release = true;
    }
    cv.notify_all();

    auto broke = read([](const fs::path&) -> base::Result<ai::DocText> { throw std::runtime_error("boom"); },
                      std::chrono::seconds(20));
    ASSERT_FALSE(broke);
    // An exception thrown by the reader becomes an ordinary failure that carries the exception's
    // text.
    EXPECT_EQ(broke.error().message, "разбор не запустился: boom");

    // The reader returns the path it was given as its text, which shows that both the path and the
    // finished record pass through unchanged.
    auto passed = read([](const fs::path& path) -> base::Result<ai::DocText> {
        return ai::DocText{path.string(), 6, "pdf", 1};
    }, std::chrono::seconds(20));
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->text, "any.pdf");
}

}  // namespace
}  // namespace qn::ai
