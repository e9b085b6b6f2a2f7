/*
 * Extracts readable text from .docx and .pdf files. extract_document_text checks the extension,
 * reads the file within a size bound and hands the bytes to document_text_of, which runs the Word
 * or the PDF reader, tidies the result and rejects text without a letter or digit. read_document
 * runs a reader on the blocking pool against a timer. The readers keep no state between documents
 * except Poppler's process-wide error hook and a last-message string per thread.
 */
#include "ai/doctext.h"

#include <zip.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include <fmt/core.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <pugixml.hpp>

#include "ai/first_outcome.h"
#include "base/file_read.h"
#include "base/runtime.h"
#include "base/text.h"
#include "net/memory_zip.h"
#include "net/unpack.h"

namespace qn::ai {

namespace {

namespace fs = std::filesystem;
namespace file_read = base::file_read;

constexpr std::string_view kNoExtension = "У файла нет расширения — непонятно, чем его читать.";
constexpr std::string_view kOldWord = "Старый формат .doc не читается. Пересохраните файл как .docx.";
constexpr std::string_view kScanned =
    "В этом PDF нет текстового слоя — похоже, это скан. Распознавание картинок приложение не делает: нужен PDF с "
    "текстом.";
constexpr std::string_view kNoWordText = "В документе нет текста.";
constexpr std::string_view kFileTooLarge = "Файл больше 64 МБ: такие документы приложение не читает.";
constexpr std::string_view kTooManyPages = "В PDF больше 2000 страниц: такие документы приложение не читает.";
constexpr std::string_view kPartTooLarge =
    "Word не разобрался: текст документа распаковывается больше чем в 256 МБ — такой файл приложение не читает.";
constexpr std::string_view kReadTooLong = "разбор не уложился в две минуты";
// The usual place of the main part, used when the package relationships cannot be read or name no
// other.
constexpr std::string_view kMainPart = "word/document.xml";
// Compared as an ending, because the transitional and the strict form of the format use different
// relationship addresses that both end this way.
constexpr std::string_view kOfficeDocumentType = "/officeDocument";
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

enum class DocKind { docx, pdf };

// Decides by the file name alone, without opening the file. The extension is compared in lower
// case, so Report.PDF is a PDF.
base::Result<DocKind> doc_kind_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name rather than an extension, and a dot at the end leaves
    // nothing after it: ".pdf" and "report." both count as having none. ".." needs its own test,
    // since its last dot is not at position 0.
    if (name.empty() || name == ".." || dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return base::fail(std::string(kNoExtension));
    }
    const std::string_view raw = std::string_view(name).substr(dot + 1);
    // The extension may be quoted in the error text below, so it has to be valid UTF-8.
    if (!base::text::is_valid_utf8(raw)) return base::fail(std::string(kNoExtension));
    const std::string ext = base::text::lowercase_ascii(raw);
    if (ext == "docx") return DocKind::docx;
    if (ext == "pdf") return DocKind::pdf;
    if (ext == "doc") return base::fail(std::string(kOldWord));
    return base::fail(fmt::format("Формат .{} не поддержан: нужен PDF или .docx.", ext));
}

std::string unread_file(int err) { return "файл не прочитался: " + base::os_error(err).message; }

// The whole file, within the file bound; a FIFO or device never blocks the read.
base::Result<std::string> document_bytes(const fs::path& path) {
    // The kind and size are then asked of the open descriptor, not of the path, so they describe
    // the very file that is read.
    auto fd = file_read::open_read_nonblocking(path);
    if (!fd) return base::fail(unread_file(fd.error()));
    auto info = file_read::info(*fd);
    if (!info) return base::fail(unread_file(info.error()));
    if (info->kind == file_read::FileKind::directory) return base::fail(unread_file(EISDIR));
    if (info->kind != file_read::FileKind::regular) return base::fail("файл не прочитался: это не обычный файл");
    // Refuses by the reported size before memory is reserved for it.
    if (info->size > doc_file_limit) return base::fail(std::string(kFileTooLarge));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info->size));
    std::string piece(kReadPiece, '\0');
    for (;;) {
        auto n = file_read::read_some(*fd, std::span(reinterpret_cast<std::uint8_t*>(piece.data()), piece.size()));
        if (!n) return base::fail(unread_file(n.error()));
        // Zero bytes mark the end of the file. The reported size is not relied on, so a file that
        // has shrunk just gives fewer bytes.
        if (*n == 0) break;
        bytes.append(piece.data(), *n);
        // The file may grow while it is read.
        if (bytes.size() > doc_file_limit) return base::fail(std::string(kFileTooLarge));
    }
    return bytes;
}

// ------------------------------------------------------------------ DOCX

std::string word_failure(std::string_view reason) { return "Word не разобрался: " + std::string(reason); }

// One member of the package, at most the size it declares and the part bound.
base::Result<std::string> docx_member(zip* za, const std::string& member, std::string_view shown) {
    // With no flags the lookup is exact, including letter case.
    const zip_int64_t found = zip_name_locate(za, member.c_str(), 0);
    if (found < 0) return base::fail(word_failure("в пакете нет части " + member));
    const auto index = static_cast<zip_uint64_t>(found);
    auto declared = net::declared_zip_size(za, index, shown, member);
    if (!declared) return base::fail(word_failure(declared.error().message));
    // Checked before the part is opened and before memory is reserved, so a small package that
    // declares a huge part is turned away early.
    if (*declared > docx_part_limit) return base::fail(std::string(kPartTooLarge));
    // The deleter closes the entry on each way out, including the failure returns.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(za, index, 0), &zip_fclose);
    if (!entry) return base::fail(word_failure(net::zip_archive_error(za)));
    std::string out;
    out.reserve(static_cast<std::size_t>(*declared));
    auto read = net::read_zip_entry(entry.get(), *declared, shown, member, [&](std::string_view chunk) {
        out.append(chunk);
        return 0;
    });
    if (!read) return base::fail(word_failure(read.error().error.message));
    return out;
}

base::Result<pugi::xml_document> parse_part(const std::string& text, const std::string& member) {
    pugi::xml_document doc;
    // White space alone in a text element is text: it separates words.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed) {
        return base::fail(word_failure(fmt::format("{}: {} (байт {})", member, parsed.description(), parsed.offset)));
    }
    return doc;
}

// The main part the package relationships name, or the usual one.
std::string docx_main_part_name(zip* za, std::string_view shown) {
    auto rels = docx_member(za, "_rels/.rels", shown);
    // A missing or broken relationship part is no failure yet: the usual name is tried, and if
    // that part is absent too, docx_raw_text reports it.
    if (!rels) return std::string(kMainPart);
    auto doc = parse_part(*rels, "_rels/.rels");
    if (!doc) return std::string(kMainPart);
    for (const pugi::xml_node& rel : doc->document_element().children("Relationship")) {
        const std::string_view type = rel.attribute("Type").value();
        std::string_view target = rel.attribute("Target").value();
        // The first relationship with the right type and a non-empty target wins; pugixml gives an
        // empty string for a missing attribute, so such entries drop out here.
        if (!type.ends_with(kOfficeDocumentType) || target.empty()) continue;
        while (target.starts_with('/')) target.remove_prefix(1);
        // Copied into a string because the view points into doc, which ends with this function.
        // Names inside the zip have no leading slash, so "/word/document.xml" was cut to
        // "word/document.xml".
        return std::string(target);
    }
    return std::string(kMainPart);
}

// Element names of WordprocessingML under the prefix the part declares.
struct WordNames {
    // Full names are built once per document, so the walk over the elements compares strings
    // without joining a prefix each time.
    std::string document, body, p, r, t, tab, br, cr, tbl, tr, tc;
    explicit WordNames(const std::string& w)
        : document(w + "document"), body(w + "body"), p(w + "p"), r(w + "r"), t(w + "t"), tab(w + "tab"),
          br(w + "br"), cr(w + "cr"), tbl(w + "tbl"), tr(w + "tr"), tc(w + "tc") {}
};

// Finds the prefix the root binds to the WordprocessingML namespace, in its transitional or strict
// form. xmlns:w gives "w:", so a paragraph is "w:p"; a default xmlns gives "", so it is just "p".
// If neither is declared, the customary "w:" is assumed.
std::string word_prefix(const pugi::xml_node& root) {
    for (const pugi::xml_attribute& attr : root.attributes()) {
        const std::string_view value = attr.value();
        if (value != "http://schemas.openxmlformats.org/wordprocessingml/2006/main" &&
            value != "http://purl.oclc.org/ooxml/wordprocessingml/main") {
            continue;
        }
        const std::string_view name = attr.name();
        if (name == "xmlns") return "";
        if (name.starts_with("xmlns:")) return std::string(name.substr(6)) + ":";
    }
    return "w:";
}

// The runs standing directly in the paragraph: text, a tab as one blank, a
// break as a line break; then the paragraph's own line break.
void docx_paragraph_text(const pugi::xml_node& paragraph, const WordNames& w, std::string& out) {
    for (const pugi::xml_node& run : paragraph.children(w.r.c_str())) {
        for (const pugi::xml_node& item : run.children()) {
            // Comments and stray text between the elements are passed over.
            if (item.type() != pugi::node_element) continue;
            const std::string_view name = item.name();
            if (name == w.t) {
                for (const pugi::xml_node& text : item.children()) {
                    // Text may be split over several nodes, plain and CDATA, and all of them are
                    // joined in order.
                    if (text.type() == pugi::node_pcdata || text.type() == pugi::node_cdata) out += text.value();
                }
            } else if (name == w.tab) {
                out += ' ';
            } else if (name == w.br || name == w.cr) {
                out += '\n';
            }
        }
    }
    // Added even for an empty paragraph; tidy_document_text later folds runs of blank lines.
    out += '\n';
}

base::Result<std::string> docx_raw_text(std::string bytes, std::string_view shown) {
    // The archive object takes over the bytes and has to outlive the handle taken from it below.
    auto archive = net::ZipInMemory::open(std::move(bytes));
    if (!archive) return base::fail(word_failure(archive.error().message));
    zip* za = archive->handle();
    const std::string main = docx_main_part_name(za, shown);
    auto text = docx_member(za, main, shown);
    if (!text) return std::unexpected(std::move(text.error()));
    auto doc = parse_part(*text, main);
    if (!doc) return std::unexpected(std::move(doc.error()));
    const pugi::xml_node root = doc->document_element();
    const WordNames w(word_prefix(root));
    // A well-formed part with another root is refused here, so its content is not taken for a
    // document without text.
    if (std::string_view(root.name()) != w.document) return base::fail(word_failure(main + ": это не документ Word"));
    std::string out;
    // Walks paragraphs and tables in document order, so table text stays at its place. Without a
    // body pugixml gives an empty node, the loop does nothing, and the empty result is refused in
    // document_text_of.
    for (const pugi::xml_node& block : root.child(w.body.c_str()).children()) {
        const std::string_view name = block.name();
        if (name == w.p) {
            docx_paragraph_text(block, w, out);
        } else if (name == w.tbl) {
            for (const pugi::xml_node& row : block.children(w.tr.c_str())) {
                for (const pugi::xml_node& cell : row.children(w.tc.c_str())) {
                    // Cells are read row by row, and each of their paragraphs becomes a line of
                    // its own.
                    for (const pugi::xml_node& paragraph : cell.children(w.p.c_str())) docx_paragraph_text(paragraph, w, out);
                }
            }
        }
    }
    return out;
}

// ------------------------------------------------------------------ PDF

// Poppler reports its troubles through one process-wide hook: the last one
// of this thread's reading becomes the reason shown.
thread_local std::string t_poppler_trouble;

// Each new message replaces the one before, on the thread that Poppler calls from. Being
// thread-local, the string needs no lock, and parallel readings do not mix their reasons.
void note_poppler_trouble(const std::string& message, void* /*closure*/) { t_poppler_trouble = message; }

void quiet_poppler() {
    static std::once_flag once;
    // The hook is global to Poppler, so it is set once even when several threads read their first
    // PDF together.
    std::call_once(once, [] { poppler::set_debug_error_function(note_poppler_trouble, nullptr); });
}

struct PdfRaw {
    std::string text;
    std::uint64_t pages = 0;
};

base::Result<PdfRaw> pdf_raw_text(const std::string& bytes) {
    quiet_poppler();
    // Clears what an earlier document on the same pool thread may have left, so an old message is
    // not shown as the reason for this one.
    t_poppler_trouble.clear();
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc) {
        return base::fail("это не похоже на PDF: " + (t_poppler_trouble.empty() ? "файл не читается" : t_poppler_trouble));
    }
    // Checked before the pages are touched, so a password-protected file gets its own message.
    if (doc->is_locked()) return base::fail("PDF не разобрался: документ закрыт паролем");
    const int pages = doc->pages();
    // Bounds the work before the first page is laid out.
    if (pages > pdf_page_limit) return base::fail(std::string(kTooManyPages));
    PdfRaw out;
    out.pages = pages > 0 ? static_cast<std::uint64_t>(pages) : 0;
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        // Poppler counts pages from 0, the message from 1. One unreadable page fails the whole
        // document, so no text with a silent hole in it is returned.
        if (!page) return base::fail(fmt::format("PDF не разобрался: страница {} не читается", i + 1));
        const poppler::byte_array text =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        // The byte array has no terminating zero, so the length is passed along.
        out.text.append(text.data(), text.size());
        // Keeps the last word of a page apart from the first word of the next.
        out.text += '\n';
    }
    return out;
}

bool holds_letter_or_digit(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // Moves on by whole characters; invalid bytes are stepped over by the length the decoder
        // reports.
        const auto step = base::text::decode_at(text, at);
        if (step.valid && base::text::is_letter_or_digit(step.scalar)) return true;
        at += step.length;
    }
    return false;
}

// Inner runs of white space as one blank.
void append_line(std::string& out, std::string_view line) {
    // Set while inside a run of white space, so just its first character writes a blank: "a", tab,
    // two blanks, "b" becomes "a b". The caller has trimmed the line, so no blank lands at either
    // end.
    bool in_space = false;
    for (std::size_t at = 0; at < line.size();) {
        const auto step = base::text::decode_at(line, at);
        if (step.valid && base::text::is_white_space(step.scalar)) {
            if (!in_space) out += ' ';
            in_space = true;
        } else {
            out.append(line.substr(at, step.length));
            in_space = false;
        }
        at += step.length;
    }
    out += '\n';
}

}  // namespace

// Rebuilds the text line by line, trimming each line and keeping at most one empty line between
// two filled ones. The lines "  A", "", "", "B   c" become "A", "", "B c". Empty lines ahead of
// the first text are dropped, and the last trim removes the line break at the end.
std::string tidy_document_text(std::string_view raw) {
    // Invalid bytes are replaced first, so the trimming and the result work on valid UTF-8. The
    // line views below point into this copy.
    const std::string valid = base::text::to_valid_utf8(raw);
    std::string out;
    bool appended = false;
    bool last_empty = false;
    for (std::size_t start = 0;;) {
        const std::size_t end = valid.find('\n', start);
        std::string_view line =
            std::string_view(valid).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::text::trim_unicode(line);
        if (!line.empty()) {
            append_line(out, line);
            appended = true;
            last_empty = false;
        } else if (appended && !last_empty) {
            out += '\n';
            last_empty = true;
        }
        // The last line has no line break after it, so the loop ends once that line has been
        // handled, not before.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string(base::text::trim_unicode(out));
}

base::Result<DocText> extract_document_text(const fs::path& path) {
    // Done before reading, so an unsupported extension costs no file access. document_text_of asks
    // again because it can be called directly with bytes.
    if (auto kind = doc_kind_of(path); !kind) return std::unexpected(std::move(kind.error()));
    auto bytes = document_bytes(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return document_text_of(path, std::move(*bytes));
}

base::Result<DocText> document_text_of(const fs::path& path, std::string bytes) {
    auto kind = doc_kind_of(path);
    if (!kind) return std::unexpected(std::move(kind.error()));
    DocText out;
    std::string raw;
    if (*kind == DocKind::docx) {
        // The name is used for messages and is not opened, so replacing invalid bytes in it is
        // harmless.
        auto text = docx_raw_text(std::move(bytes), base::text::to_valid_utf8(path.filename().string()));
        if (!text) return std::unexpected(std::move(text.error()));
        raw = std::move(*text);
        out.kind = "docx";
    } else {
        auto pdf = pdf_raw_text(bytes);
        if (!pdf) return std::unexpected(std::move(pdf.error()));
        raw = std::move(pdf->text);
        out.pages = pdf->pages;
        out.kind = "pdf";
    }
    out.text = tidy_document_text(raw);
    // Tested after tidying. A PDF of scanned pages may still yield line breaks or stray marks, and
    // without a letter or digit it is reported as having no text layer.
    if (!holds_letter_or_digit(out.text)) {
        return base::fail(std::string(*kind == DocKind::pdf ? kScanned : kNoWordText));
    }
    // Counts Unicode scalars of the tidied text rather than bytes, so a two-byte Cyrillic letter
    // counts as one.
    out.chars = base::text::scalar_count(out.text);
    return out;
}

void read_document(std::string path, DocTextDone done, std::chrono::milliseconds bound, DocTextReader read) {
    // Shared by the timer, the pool task and this function, since either of the first two may be
    // the last to finish.
    auto answer = std::make_shared<FirstOutcome<base::Result<DocText>>>(std::move(done));
    base::Runtime& runtime = base::Runtime::global();
    // Armed before the task is queued, so time spent waiting for a free pool thread counts against
    // the bound. Expiry only gives the answer; it does not interrupt the reader, which keeps its
    // thread until it returns.
    base::TimerHandle timer = runtime.after(bound, [answer] { answer->give(base::fail(std::string(kReadTooLong))); });
    auto work = [answer, timer, path = std::move(path), read = std::move(read)]() mutable {
        // Result needs a starting value; a normal return and both handlers replace it.
        base::Result<DocText> outcome = base::fail("разбор не запустился: задача прервана");
        // Exceptions from the reader become a failure, so the waiting caller is still answered.
        try {
            outcome = read(fs::path(path));
        } catch (const std::exception& e) {
            outcome = base::fail(std::string("разбор не запустился: ") + e.what());
        } catch (...) {
            outcome = base::fail("разбор не запустился: неизвестный сбой");
        }
        timer.cancel();
        answer->give(std::move(outcome));
    };
    // When the pool takes no more work, the answer is given from the calling thread, after the
    // timer has been cancelled.
    if (!runtime.spawn_blocking(std::move(work))) {
        timer.cancel();
        answer->give(base::fail("разбор не запустился: программа завершается"));
    }
}

}  // namespace qn::ai
