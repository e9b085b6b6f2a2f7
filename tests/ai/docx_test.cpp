// The Word writer: the blocks and their styles, the pictures and what they
// are stored as, the package's parts in order, a file that a word processor
// opens and that reads back, and an old document kept when a write fails.
#include "ai/docx.h"

#include <signal.h>
#include <sys/resource.h>

#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/doc_fixtures.h"
#include "ai/doctext.h"
#include "base/base64.h"
#include "common/file_bytes.h"
#include "common/temp_folder.h"
#include "net/memory_zip.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;

// Kept without the data: prefix, because the rows below add their own, some of them wrong on
// purpose.
const std::string kPngB64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAACXBIWXMAAAABAAAAAQBPJcTWAAAAD0lEQVR4nGNgqGcAIQgFAA3yAf0TIoIjAAAAAElFTkSuQmCC";
const std::string kGifB64 = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
// A 4 × 4 lossless WebP.
const std::string kWebpB64 = "UklGRhwAAABXRUJQVlA4TA8AAAAvA8AAAAcQ9Y/+ByKi/wEA";

// The parameters run in the order that reads best in a table, which differs from the field order
// of DocxRow: ordered and level come before text there.
DocxRow row(std::string kind, std::string text = "", std::uint32_t level = 0, bool ordered = false,
            std::string data = "") {
    return DocxRow{std::move(kind), ordered, level, std::move(text), std::move(data)};
}

std::string part(const std::vector<DocxPart>& parts, const std::string& name) {
    for (const auto& p : parts) {
        if (p.name == name) return p.bytes;
    }
    return "(missing " + name + ")";
}

// Collects the first capture group of each match in text order, so a pattern needs at least one
// group. No match gives an empty list, which callers that take element 0 must not meet.
std::vector<std::string> all(const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    // The iterator refers to this object while it runs, so the pattern needs a name and cannot be
    // a temporary.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1]);
    }
    return out;
}

std::vector<std::string> names(const std::vector<DocxPart>& parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.push_back(p.name);
    return out;
}

// The title and each row give exactly one styled paragraph, so the list of styles lines up with
// the input: one title and twelve rows make thirteen entries.
TEST(Docx, EachBlockKindGetsItsStyleAndItsTextEscaped) {
    DocxDoc doc;
    doc.title = "  Итоги  ";
    // Heading levels are held between 1 and 4, so 0 gives Heading1 and 9 gives Heading4. Kinds are
    // matched exactly: "H", "heading" and "table" fall back to Normal.
    doc.rows = std::vector<DocxRow>{
        row("h", "Ноль", 0), row("h", "Три", 3), row("h", "Девять", 9), row("H", "Не заголовок"),
        row("heading", "Тоже"),  row("li", "Пункт", 2), row("li", "Номер", 0, true), row("quote", "Цитата"),
        row("code", "a < b & c 'q' \"d\"\x07\tend"), row("p", "Абзац"), row("table", "Иное"),
    };
    // A row with nothing but its kind still yields a Normal paragraph; the other fields are
    // optional.
    doc.rows->push_back(DocxRow{"p", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    const auto parts = docx_build(doc);
    const std::string body = part(parts, "word/document.xml");
    // The quote is escaped for the regex only because a bare one after the bracket would end the
    // raw string literal.
    EXPECT_EQ(all(body, R"(w:pStyle w:val="([^"]*)\")"),
              (std::vector<std::string>{"Title", "Heading1", "Heading3", "Heading4", "Normal", "Normal", "ListParagraph",
                                        "ListNumber", "Quote", "HTMLPreformatted", "Normal", "Normal", "Normal"}));
    // A title with visible text keeps its outer blanks, while the title made only of blanks
    // further down is dropped.
    EXPECT_EQ(all(body, R"(<w:t xml:space="preserve">([^<]*)</w:t>)")[0], "  Итоги  ");
    // The bell character disappears, since XML 1.0 does not allow it even when escaped, and the
    // tab beside it stays as it is.
    EXPECT_NE(body.find(R"(<w:t xml:space="preserve">a &lt; b &amp; c &apos;q&apos; &quot;d&quot;)"
                        "\tend</w:t>"),
              std::string::npos);
    EXPECT_NE(body.find(R"(<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134"/>)"),
              std::string::npos);

    // With the rows unset and a blank title, the body holds only the page setup, yet the package
    // still has its four fixed parts.
    DocxDoc blank;
    blank.title = " \t ";
    const auto bare = docx_build(blank);
    // In this regex dialect a dot does not match a line break, so the pattern also relies on the
    // body being written on one line.
    EXPECT_EQ(all(part(bare, "word/document.xml"), R"(<w:body>(.*)</w:body>)")[0],
              R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134"/></w:sectPr>)");
    EXPECT_EQ(part(bare, "word/_rels/document.xml.rels"),
              R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
              R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>)");
    EXPECT_EQ(part(bare, "_rels/.rels").size(), 297u);
    EXPECT_EQ(names(bare), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                                     "word/document.xml"}));
}

// A number is used up only by a picture that is accepted, so refused rows leave no gaps in the
// file names, relationship ids or picture names.
TEST(Docx, PicturesAreNumberedFromThoseTakenAndStoredAsWhatTheirNameSays) {
    // Only the first bytes look like a JPEG, so a writer that tried to decode it would fail to
    // store it.
    const std::string jpeg("\xff\xd8\xff\xe0 not decoded, stored as it came", 34);
    // A BMP of one blue pixel.
    std::string bmp("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
                    "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\xff\0\0\0", 58);
    DocxDoc doc;
    // Five of the nine rows are accepted: the PNG, WebP, GIF, JPEG and BMP. The others fail
    // because of a web address, a missing base64 marker, a line break inside the base64, and bytes
    // that are not a picture.
    doc.rows = std::vector<DocxRow>{
        row("img", "нет картинки", 0, false, "https://example.org/a.png"),
        row("img", "первая", 0, false, "data:image/png;base64," + kPngB64),
        row("img", "", 0, false, "data:image/webp;base64," + kWebpB64),
        row("img", "   ", 0, false, "data:image/gif;base64," + kGifB64),
        row("img", "без маркера", 0, false, "data:image/png," + kPngB64),
        row("img", "с переводом строки", 0, false, "data:image/png;base64," + kPngB64.substr(0, 20) + "\n" + kPngB64.substr(20)),
        row("img", "не картинка", 0, false, "data:image/png;base64," + base::base64::encode("просто текст")),
        row("img", "фото", 0, false, "data:image/jpeg;base64," + base::base64::encode(jpeg)),
        row("img", "", 0, false, "data:image/bmp;base64," + base::base64::encode(bmp)),
    };
    const auto parts = docx_build(doc);
    // The extension follows what is stored and not what came in: the WebP and the BMP are
    // converted and so are named .png.
    EXPECT_EQ(names(parts), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                                      "word/document.xml", "word/media/image1.png", "word/media/image2.png",
                                                      "word/media/image3.gif", "word/media/image4.jpg",
                                                      "word/media/image5.png"}));
    const std::string body = part(parts, "word/document.xml");
    // The ids are 100 plus the picture's number, so picture 5 is rId105.
    EXPECT_EQ(all(body, R"(r:embed="([^"]*)\")"), (std::vector<std::string>{"rId101", "rId102", "rId103", "rId104", "rId105"}));
    EXPECT_EQ(all(body, R"(wp:docPr id="[0-9]+" name="([^"]*)\")"),
              (std::vector<std::string>{"Picture 1", "Picture 2", "Picture 3", "Picture 4", "Picture 5"}));
    // A refused picture is replaced by the same notice whatever its caption was. An accepted one
    // is followed by its caption, unless that is empty or blank, as for the WebP, GIF and BMP.
    EXPECT_EQ(all(body, R"(<w:t xml:space="preserve">([^<]*)</w:t>)"),
              (std::vector<std::string>{"[картинка не прочиталась]", "первая", "[картинка не прочиталась]",
                                        "[картинка не прочиталась]", "[картинка не прочиталась]", "фото"}));
    // The displayed size is the same for all five, whatever their size in pixels.
    EXPECT_EQ(all(body, R"(<wp:extent ([^/]*)/>)"), std::vector<std::string>(5, R"(cx="5486400" cy="3657600")"));
    EXPECT_EQ(all(part(parts, "word/_rels/document.xml.rels"), R"(Target="([^"]*)\")"),
              (std::vector<std::string>{"media/image1.png", "media/image2.png", "media/image3.gif", "media/image4.jpg",
                                        "media/image5.png"}));
    // Each extension may be declared only once in a package, so three PNG parts share one entry.
    // The order is not that of the pictures: jpg stands before gif although the GIF comes first in
    // the document.
    EXPECT_EQ(all(part(parts, "[Content_Types].xml"), R"(<Default Extension="([^"]*)\")"),
              (std::vector<std::string>{"rels", "xml", "png", "jpg", "gif"}));
    EXPECT_NE(part(parts, "[Content_Types].xml").find(R"(<Default Extension="png" ContentType="image/png"/>)"),
              std::string::npos);

    // PNG, JPEG and GIF are stored byte for byte, without being encoded again.
    EXPECT_EQ(part(parts, "word/media/image1.png"), *base::base64::decode(kPngB64));
    EXPECT_EQ(part(parts, "word/media/image4.jpg"), jpeg);
    EXPECT_EQ(part(parts, "word/media/image3.gif"), *base::base64::decode(kGifB64));
    // The WebP and the BMP are PNG files now, of their own size.
    for (const auto& [name, side] : {std::pair{"word/media/image2.png", 4}, std::pair{"word/media/image5.png", 1}}) {
        const std::string png = part(parts, name);
        // Stops here if the part is too short, because the reads below reach up to byte 24.
        ASSERT_GE(png.size(), 24u) << name;
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
        // In a PNG the width and height follow the signature and the first chunk's length and
        // type, at bytes 16 and 20, four bytes each with the high byte first. A side of 4 is 00 00
        // 00 04, twice.
        EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0", 3) + char(side) + std::string("\0\0\0", 3) + char(side)) << name;
    }
}

class DocxFile : public qn::testing::TempFolderTest {};

TEST_F(DocxFile, WrittenPackageHasItsEntriesInOrderDeflatedFrom1980AndReadsBack) {
    DocxDoc doc;
    doc.title = "Отчёт о съёмке";
    doc.rows = std::vector<DocxRow>{row("h", "Свет", 1), row("p", "Три прибора\tи отражатель."), row("li", "штатив"),
                                    row("img", "Кадр", 0, false, "data:image/png;base64," + kPngB64),
                                    row("quote", "Всё получилось.")};
    // The inner folder does not exist yet, so the write has to create it.
    const fs::path path = dir_ / "новая папка" / "отчёт.docx";
    ASSERT_TRUE(docx_write(path.string(), doc));

    auto archive = net::ZipInMemory::open(qn::testing::read_file(path));
    ASSERT_TRUE(archive) << archive.error().message;
    std::vector<std::string> entries;
    // Indexes follow the archive's directory, so this loop sees the entries in the order the
    // package lists them.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive->handle(), 0); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(archive->handle(), static_cast<zip_uint64_t>(i), 0, &st), 0);
        entries.push_back(st.name);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
        // ZIP times carry no zone and libzip converts them as local time, so they must be read
        // back as local too. In UTC, the first hours of 1980 could fall in 1979 for zones to the
        // east.
        std::tm local{};
        localtime_r(&st.mtime, &local);
        EXPECT_EQ(local.tm_year + 1900, 1980) << st.name;
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                                 "word/document.xml", "word/media/image1.png"}));

    auto text = extract_document_text(path);
    ASSERT_TRUE(text) << text.error().message;
    // The round trip is not exact: the reader turns the tab into a blank, and the picture's own
    // paragraph, which has no text, becomes the blank line before its caption.
    EXPECT_EQ(text->text, "Отчёт о съёмке\nСвет\nТри прибора и отражатель.\nштатив\n\nКадр\nВсё получилось.");

    // A path of its own folder's making only.
    auto relative = docx_write("отчёт.docx", doc);
    // A relative path is refused as an error, with the given path repeated in the message.
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message, "путь документа должен быть полным: отчёт.docx");
}

// Writes past this size fail with EFBIG, whoever runs the test (permission
// bits do not stop root).
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default this signal kills the process; once it is ignored, the oversized write
        // returns an error instead. It is set before the cap so that no write can meet the cap
        // with the default action.
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit cap = saved_;
        // Only the soft limit is lowered. An ordinary process could not raise the hard limit again
        // afterwards.
        cap.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        // The limit goes back first and the signal handler second, the reverse of the constructor,
        // so the cap is never in force with the old handler.
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    sighandler_t old_handler_{};
};

TEST_F(DocxFile, AFailedWriteLeavesTheOldDocumentByteForByte) {
    const fs::path path = dir_ / "отчёт.docx";
    const std::string old = "старый документ, который нельзя терять";
    testing::write_bytes(path, old);
    DocxDoc doc;
    doc.rows = std::vector<DocxRow>{row("img", "", 0, false, "data:image/png;base64," + kPngB64)};
    // 300 paragraphs of 200 letters make 60,000 characters, and the package stays above the
    // 256-byte cap even though such repeated text deflates very well.
    for (int i = 0; i < 300; ++i) doc.rows->push_back(row("p", std::string(200, 'a' + i % 26)));
    base::Result<void> written;
    {
        // The cap covers the whole process, so it lasts only for this block; otherwise the checks
        // below could fail to print their output when it goes to a file.
        FileSizeCap cap(256);
        written = docx_write(path.string(), doc);
    }
    ASSERT_FALSE(written);
    // 27 is EFBIG on Linux, which shows that the write failed because of the cap and not for some
    // other reason.
    EXPECT_NE(written.error().message.find("os error 27"), std::string::npos) << written.error().message;
    EXPECT_EQ(qn::testing::read_file(path), old);
    // The old document must be the only entry, so a failed write may not leave a partial or
    // temporary file beside it.
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path(), path) << "left behind";
}

// LibreOffice is slow to start: this is its one run.
TEST_F(DocxFile, AWordProcessorOpensTheDocument) {
    DocxDoc doc;
    doc.title = "Съёмка";
    doc.rows = std::vector<DocxRow>{row("h", "Свет", 2), row("p", "Три прибора."), row("li", "штатив", 0, true),
                                    row("img", "Кадр", 0, false, "data:image/png;base64," + kPngB64),
                                    row("code", "a < b && c")};
    const fs::path path = dir_ / "opened.docx";
    ASSERT_TRUE(docx_write(path.string(), doc));
    const auto started = std::chrono::steady_clock::now();
    // A profile inside the test's folder keeps this run apart from the user's own LibreOffice
    // settings and from an instance that is already open.
    const std::string log = testing::output_of(
        "soffice -env:UserInstallation=file://" + (dir_ / "profile").string() +
        " --headless --norestore --convert-to pdf --outdir '" + dir_.string() + "' '" + path.string() + "'");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("LibreOffice converted the document in %.1f s\n", seconds);
    // output_of returns what was printed and not the exit status, so the PDF's existence is the
    // sign of success. The converter names it after the input: opened.docx gives opened.pdf.
    ASSERT_TRUE(fs::exists(dir_ / "opened.pdf")) << log;
    // The final dash makes pdftotext print to standard output instead of writing a file.
    const std::string text = testing::output_of("pdftotext '" + (dir_ / "opened.pdf").string() + "' -");
    // Each text is looked for by itself, since list numbers and line layout in the PDF are up to
    // LibreOffice. The code line also shows that the escaped characters come back as typed.
    for (const char* expected : {"Съёмка", "Свет", "Три прибора.", "штатив", "Кадр", "a < b && c"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
    }
}

}  // namespace
}  // namespace qn::ai
