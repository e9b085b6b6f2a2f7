/*
 * Checks how one attachment, given as a JSON object with a kind, a name and a path, turns into the
 * object a model receives: text, picture, PDF, plain bytes or an error. The tests write real bytes
 * to a temporary folder, load them and mostly compare the whole result, so an extra or missing key
 * fails too. Name, kind and path are passed separately, which lets a test set them against each
 * other and show which one wins. The picture cache belongs to the fixture, so loads within a test
 * share it. The last test moves up a level and loads the files of whole messages.
 */
#include "ai/chat_attachments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/core.h>

#include "ai/doc_fixtures.h"
#include "ai/doctext.h"
#include "ai/model_pictures.h"
#include "ai/picture_fixtures.h"
#include "base/base64.h"
#include "base/text.h"
#include "common/temp_folder.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using testing::decoded;
using testing::encoded_picture;
using testing::write_bytes;

// GoogleTest builds a new fixture object for each test, so the cache starts empty every time and
// its totals can be compared directly.
class ChatAttachments : public qn::testing::TempFolderTest {
protected:
    // A file in the folder with these bytes; its path.
    std::string file(const std::string& name, std::string_view bytes) {
        // A second call with the same name writes to the same path, which the size table relies
        // on: its cases all reuse f.txt.
        const fs::path path = dir_ / name;
        write_bytes(path, bytes);
        return path.string();
    }
    // The name shown to the model need not match the file on disk. Tests use that to pair, for
    // example, the name photo.jpg with PNG bytes.
    Value load(const std::string& name, const std::string& kind, const std::string& path) {
        return load_chat_attachments({{"kind", kind}, {"name", name}, {"path", path}}, cache);
    }
    // A file that can't be used still gives an ordinary object of kind "error", with the reason in
    // the text field, so nothing has to be caught.
    static Value error(const std::string& name, const std::string& text) {
        return {{"kind", "error"}, {"name", name}, {"text", text}};
    }
    static Value text(const std::string& name, const std::string& body) {
        return {{"kind", "text"}, {"name", name}, {"text", body}};
    }
    static std::string b64(std::string_view bytes) { return base::base64::encode(bytes); }

    ImageCache cache;
};

constexpr const char* kTooLarge = "файл больше 16 МБ — модели такое не показывают";
// One wording covers both an absent file and an empty one, so the tests expect it for either.
constexpr const char* kMissing = "файл не найден или пуст";
constexpr const char* kNotText = "это не текстовый файл — показать модели нечего";

// The std::string fill constructor repeats a single char, while "ж" takes two bytes in UTF-8.
// 200,000 of them make 400,000 bytes, which tells a limit on characters from a limit on bytes.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Two limits are at work: the size in bytes decides whether the file is read at all, and the count
// of characters decides where its text is cut.
TEST_F(ChatAttachments, SizesAndTextLengths) {
    // The note comes on top of the 200,000 characters kept, so a cut text is longer than the limit
    // itself.
    const std::string cut_note = "\n\n[…файл обрезан по 200000 знаков]";
    struct Case {
        const char* label;
        std::string bytes;
        Value expected;
    };
    // 16u << 20 is 16,777,216 bytes. A file of exactly that size is accepted, and one more byte
    // turns the result into an error instead of a cut text.
    const std::string limit(16u << 20, 'a');
    // Both limits are inclusive: 200,000 characters come back without a note, 200,001 with it. The
    // UTF-16 sample needs its explicit length of 6, because a plain C string would end at the
    // first zero byte.
    const Case cases[] = {
        {"16 MiB exactly", limit, text("f.txt", std::string(200000, 'a') + cut_note)},
        {"one byte more", limit + "a", error("f.txt", kTooLarge)},
        {"empty", "", error("f.txt", kMissing)},
        {"200,000 characters", repeated("ж", 200000), text("f.txt", repeated("ж", 200000))},
        {"200,001 characters", repeated("ж", 200001), text("f.txt", repeated("ж", 200000) + cut_note)},
        {"UTF-16", std::string("\xFF\xFEh\0i\0", 6), error("f.txt", kNotText)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load("f.txt", "text", file("f.txt", c.bytes)), c.expected) << c.label;
    }
    // An absent file is reported the same way even when the kind says image.
    EXPECT_EQ(load("f.txt", "image", (dir_ / "nowhere.txt").string()), error("f.txt", kMissing));
    // The kind "other" is overridden here by the .md name, and the content comes back as text.
    EXPECT_EQ(load("notes.md", "other", file("notes.md", "# заметки")), text("notes.md", "# заметки"));
}

// A pipe would hold a plain open until someone writes to it; a folder or a
// pipe is turned away at once, for every kind.
TEST_F(ChatAttachments, OnlyRegularFilesAreRead) {
    const fs::path fifo = dir_ / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.txt");
    // The names end in .png and .txt and the loop tries three kinds, so the refusal has to come
    // before either the name or the kind picks a reader.
    for (const char* kind : {"image", "text", "doc"}) {
        EXPECT_EQ(load("pipe.png", kind, fifo.string()), error("pipe.png", "файл не прочитался: это не обычный файл"));
        EXPECT_EQ(load("folder.txt", kind, (dir_ / "folder.txt").string()),
                  error("folder.txt", "файл не прочитался: Is a directory (os error 21)"));
    }
}

// Covers the text rules of the Word reader first, then its ways to fail, then the same cut that
// plain text gets.
TEST_F(ChatAttachments, WordDocumentsByTheirOwnScan) {
    // Traced through the expected text: leading empty paragraphs vanish, and the two empty ones in
    // the middle give a single blank line. &amp;lt; is decoded once, to &lt;, and the numeric
    // reference &#1041; stays as written. A w:br becomes a newline, deleted text is left out, and
    // the second table cell starts on a new line after a tab.
    const std::string body =
        "<w:p></w:p>"
        "<w:p><w:r><w:t>Один &amp;lt; два</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\"> &#1041;</w:t></w:r></w:p>"
        "<w:p></w:p><w:p></w:p>"
        "<w:p><w:r><w:t>Три</w:t><w:br/><w:t>четыре</w:t><w:delText>вычеркнуто</w:delText></w:r></w:p>"
        "<w:p/>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
    const std::string docx = file("Report.DOCX", testing::word_package(body));
    // The name decides, not the kind.
    EXPECT_EQ(load("Report.DOCX", "image", docx), text("Report.DOCX", "Один &lt; два &#1041;\n\nТри\nчетыре\na\n\tb"));

    // A paragraph holding a single space counts as no text, so the document is an error and not an
    // empty success.
    EXPECT_EQ(load("e.docx", "doc", file("e.docx", testing::word_package(testing::para({" "})))),
              error("e.docx", "в документе нет текста"));
    // This is a proper zip archive that lacks the one entry the reader needs, which gets a
    // different message from a file that is no archive.
    EXPECT_EQ(load("x.docx", "doc", file("x.docx", testing::zip_of({{"word/other.xml", "<w:t>x</w:t>"}}))),
              error("x.docx", "в файле нет word/document.xml — это не документ Word"));
    const Value not_zip = load("n.docx", "doc", file("n.docx", "просто текст, не архив"));
    EXPECT_EQ(not_zip["kind"], "error");
    // Just the opening is fixed; the detail after the colon is left open.
    EXPECT_TRUE(not_zip["text"].get<std::string>().starts_with("это не .docx: ")) << not_zip;
    // One run of 200,001 letters shows that the limit applies to the extracted text, not to
    // paragraphs or to the size of the package.
    const std::string long_run = "<w:p><w:r><w:t>" + std::string(200001, 'w') + "</w:t></w:r></w:p>";
    EXPECT_EQ(load("l.docx", "doc", file("l.docx", testing::word_package(long_run)))["text"],
              std::string(200000, 'w') + "\n\n[…файл обрезан по 200000 знаков]");
}

TEST_F(ChatAttachments, PdfGivesTextBytesAndPages) {
    // Ten pages of 30,000 characters each.
    std::vector<std::vector<std::string>> pages(10, std::vector<std::string>(120, std::string(250, 'x')));
    // 120 lines of 250 characters make 30,000 a page, so ten pages hold about 300,000, well over
    // the limit of 200,000.
    const std::string long_pdf = testing::pdf_of_page_lines(pages, 4);
    auto doc = document_text_of("long.pdf", long_pdf);
    ASSERT_TRUE(doc) << doc.error().message;
    // Without this guard an extractor that returned less text would leave nothing to cut, and the
    // comparison below would no longer test the note.
    ASSERT_GT(doc->chars, 200000u);
    // The upper-case .PDF in the name outweighs the kind "image", and the result has the kind
    // "pdf".
    const Value got = load("scan.PDF", "image", file("long.pdf", long_pdf));
    // The page estimate is a whole-number division: for 300,000 characters, 200000 * 10 / 300000
    // gives 6.
    const std::string note = fmt::format("\n\n[…прочитано 200000 знаков из {} — примерно {} страниц из 10]", doc->chars,
                                         200000 * 10 / doc->chars);
    // The text is cut, but the bytes go in full.
    EXPECT_EQ(got, Value({{"about", "PDF, страниц: 10"},
                          {"b64", b64(long_pdf)},
                          {"kind", "pdf"},
                          {"mime", "application/pdf"},
                          {"name", "scan.PDF"},
                          {"text", std::string(base::text::cut_chars(doc->text, 200000)) + note}}));

    // A page with an empty string stands for a scan. It is not an error: the bytes still go, the
    // text is empty, "why" carries the explanation, and "about" leaves out the page count.
    const std::string scan = testing::pdf_of_pages({""});
    EXPECT_EQ(load("s.pdf", "pdf", file("s.pdf", scan)),
              Value({{"about", "PDF"},
                     {"b64", b64(scan)},
                     {"kind", "pdf"},
                     {"mime", "application/pdf"},
                     {"name", "s.pdf"},
                     {"text", ""},
                     {"why", "В этом PDF нет текстового слоя — похоже, это скан. Распознавание картинок приложение не "
                             "делает: нужен PDF с текстом."}}));
    EXPECT_EQ(load("short.pdf", "pdf", file("short.pdf", testing::pdf_of_pages({"Hello"})))["text"], "Hello");
}

TEST_F(ChatAttachments, PicturesGoPreparedForTheModel) {
    // The BM signature at the start marks these 62 bytes as a BMP, although the attachment is
    // called photo.png.
    const std::string bmp = std::string("BM") + std::string(60, '\0');
    EXPECT_EQ(load("photo.png", "image", file("photo.bmp", bmp)),
              error("photo.png", "BMP моделям не показывают — пересохраните в PNG или JPEG"));
    // The same bytes pass untouched under the kind "file", so the BMP refusal belongs to pictures
    // meant for a model to look at.
    EXPECT_EQ(load("x.bmp", "file", file("x.bmp", bmp)),
              Value({{"b64", b64(bmp)}, {"kind", "file"}, {"mime", "image/bmp"}, {"name", "x.bmp"}}));

    // A picture of 300 by 200 is small enough to go byte for byte. Its type comes from the
    // content: PNG bytes named photo.jpg are reported as image/png.
    const std::string small_png = encoded_picture(300, 200, 3, ".png");
    EXPECT_EQ(load("photo.jpg", "image", file("small.png", small_png)),
              Value({{"b64", b64(small_png)}, {"kind", "image"}, {"mime", "image/png"}, {"name", "photo.jpg"}}));

    const Value jpeg = load("big.jpg", "image", file("big.jpg", testing::large_jpeg()));
    ASSERT_EQ(jpeg["mime"], "image/jpeg");
    const std::string jpeg_bytes = *base::base64::decode(jpeg["b64"].get<std::string>());
    // A JPEG has no field for its quality, so the test compares the luminance quantization table
    // with the standard one scaled to 85.
    EXPECT_EQ(testing::jpeg_luminance_table(jpeg_bytes), testing::standard_luminance_table(85));
    auto seen = decoded(jpeg_bytes);
    ASSERT_TRUE(seen);
    EXPECT_EQ(std::pair(seen->width, seen->height), std::pair(1024, 768));

    const std::string clear = encoded_picture(2000, 1000, 4, ".png");
    const std::string clear_path = file("clear.png", clear);
    struct Shot {
        Value flag;
        int width;
    };
    // Only the JSON value true raises the width to 1536; the string "true" and null both give
    // 1024. All three passes share one path and one cache, so a 1536 picture kept from the first
    // pass must not be returned for the later ones.
    for (const Shot& shot : {Shot{true, 1536}, Shot{"true", 1024}, Shot{nullptr, 1024}}) {
        const Value got = load_chat_attachments(
            {{"bridgeShot", shot.flag}, {"kind", "image"}, {"name", "clear.png"}, {"path", clear_path}}, cache);
        ASSERT_EQ(got["mime"], "image/png") << shot.flag;
        auto picture = decoded(*base::base64::decode(got["b64"].get<std::string>()));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, shot.width) << shot.flag;
        // Four bands mean the transparency survived, which is also why the result must stay PNG
        // and not become JPEG.
        EXPECT_EQ(picture->bands, 4);
    }
}

TEST_F(ChatAttachments, AConvertedPictureIsTakenFromTheCacheUntilTheFileChanges) {
    const std::string path = file("p.png", encoded_picture(2000, 1000, 3, ".png"));
    const Value first = load("p.png", "image", path);
    const std::uint64_t held = cache.total();
    // The cache counts the length of the base64 text, not the size of the picture bytes.
    EXPECT_EQ(held, first["b64"].get<std::string>().size());
    EXPECT_EQ(load("p.png", "image", path), first);
    // An unchanged total shows that the second load added no entry.
    EXPECT_EQ(cache.total(), held);

    write_bytes(path, encoded_picture(2000, 1000, 3, [](int, int, int) { return std::uint8_t{9}; }, ".png"));
    // Two writes close together can end up with the same timestamp. Moving the time 5 seconds on
    // makes the change visible whatever the resolution of the file system.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    const Value changed = load("p.png", "image", path);
    EXPECT_NE(changed["b64"], first["b64"]);
    EXPECT_GT(cache.total(), held);
}

TEST_F(ChatAttachments, OtherFilesGoAsBytesTypedByName) {
    struct Case {
        const char* name;
        const char* mime;
    };
    const std::string bytes = "\x01\x02\x03";
    const std::string path = file("blob.bin", bytes);
    // The type is looked up by what follows the last dot, in any letter case, and a name without a
    // dot is taken whole: "png" gives image/png, while "README" and "x." fall back to
    // application/octet-stream. The kind "video" is passed through as it is.
    for (const Case& c : {Case{"README", "application/octet-stream"}, Case{"png", "image/png"},
                          Case{"a.JPEG", "image/jpeg"}, Case{"clip.webp", "image/webp"}, Case{"x.", "application/octet-stream"}}) {
        EXPECT_EQ(load(c.name, "video", path),
                  Value({{"b64", b64(bytes)}, {"kind", "video"}, {"mime", c.mime}, {"name", c.name}}));
    }
    // Without a name nothing is a Word document or a PDF: the kind decides.
    const std::string pdf_named = file("doc.pdf", "plain words");
    EXPECT_EQ(load_chat_attachments({{"kind", "text"}, {"path", pdf_named}}, cache), text("", "plain words"));
    // Input that is not an object is treated as an attachment with no name and no file, and gives
    // an error object.
    EXPECT_EQ(load_chat_attachments("not an object", cache), error("", kMissing));
}

TEST_F(ChatAttachments, EveryMessageWithFilesGetsItsLoadedList) {
    const std::string note = file("n.txt", "заметка");
    // The three messages cover no files key, an empty list, and a filled list next to a stale
    // "loaded" value.
    const Value messages = {
        {{"role", "system"}, {"text", "s"}},
        {{"files", Value::array()}, {"role", "user"}, {"text", "пусто"}},
        {{"files", {{{"id", "f1"}, {"kind", "text"}, {"name", "n.txt"}, {"path", note}},
                    {{"kind", "text"}, {"name", "gone.txt"}, {"path", (dir_ / "gone.txt").string()}}}},
         {"loaded", "old"},
         {"role", "user"},
         {"text", "смотри"}},
    };
    const Value got = messages_with_loaded_files(messages, cache);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], messages[0]);
    // An empty list adds no "loaded" key, so the message must come back unchanged.
    EXPECT_EQ(got[1], messages[1]);
    EXPECT_EQ(got[2]["files"], messages[2]["files"]);
    // The old value is replaced, not extended. Results keep the order of the files, and a missing
    // file holds its place as an error.
    EXPECT_EQ(got[2]["loaded"], Value({text("n.txt", "заметка"), error("gone.txt", kMissing)}));
    // Anything that is not a list of messages is handed back as it came.
    EXPECT_EQ(messages_with_loaded_files("x", cache), Value("x"));
}

}  // namespace
}  // namespace qn::ai
