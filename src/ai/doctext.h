#pragma once
// The plain text of a Word document (.docx) or a PDF, for documents placed
// on the canvas and for chat attachments: the reader is chosen by the
// name's extension, a Word body is walked paragraph by paragraph and table
// by table, a PDF gives its text layer, and the text is tidied into lines.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"

namespace qn::ai {

struct DocText {
    std::string text;  // never empty, holds a letter or a digit
    std::uint64_t chars = 0;  // Unicode scalar values of `text`
    std::string kind;  // "docx" or "pdf"
    std::uint64_t pages = 0;  // of a PDF's page tree; 0 for "docx"
    static constexpr auto fields = std::tuple{base::field("text", &DocText::text), base::field("chars", &DocText::chars),
                                              base::field("kind", &DocText::kind), base::field("pages", &DocText::pages)};
};

// Bounds of one reading: a document past them is refused, never read in part.
inline constexpr std::uint64_t doc_file_limit = std::uint64_t{64} << 20;
inline constexpr std::uint64_t docx_part_limit = std::uint64_t{256} << 20;
inline constexpr int pdf_page_limit = 2000;
inline constexpr std::chrono::seconds read_document_bound{120};

// Blocking: reads the whole file and parses it on the calling thread. The
// errors are the sentences the user sees.
base::Result<DocText> extract_document_text(const std::filesystem::path& path);
// The same for bytes already read (no size bound of its own), the reader
// chosen by the extension of `path`.
base::Result<DocText> document_text_of(const std::filesystem::path& path, std::string bytes);

// The raw text of a document as lines: each trimmed with its inner runs of
// white space made one blank, no empty line at either end, at most one
// empty line in a row.
std::string tidy_document_text(std::string_view raw);

using DocTextDone = std::function<void(base::Result<DocText>)>;
using DocTextReader = std::function<base::Result<DocText>(const std::filesystem::path&)>;

// `read_document`: `read` on the blocking pool, answered once through `done`
// from any thread: its outcome, "разбор не запустился: {reason}" when it
// could not run or broke off, or, past `bound`, "разбор не уложился в две
// минуты" (the reading then ends unheard).
void read_document(std::string path, DocTextDone done, std::chrono::milliseconds bound = read_document_bound,
                   DocTextReader read = extract_document_text);

}  // namespace qn::ai
