#pragma once
// Word documents written by hand: a minimal Office Open XML word-processing
// package (content types, package relationships, the document part, its
// relationships, the pictures) on an A4 page with 2 cm margins. Paragraphs
// only name Word's built-in styles by id; the word processor supplies their
// look. Every picture is 6 × 4 inches.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"

namespace qn::ai {

struct DocxRow {
    std::string kind;  // "h", "li", "img", "code", "quote"; anything else a plain paragraph
    std::optional<bool> ordered;
    std::optional<std::uint32_t> level;
    std::optional<std::string> text;
    std::optional<std::string> data;  // a picture's data URL
    static constexpr auto fields = std::tuple{base::field("kind", &DocxRow::kind),
                                              base::field("ordered", &DocxRow::ordered),
                                              base::field("level", &DocxRow::level),
                                              base::field("text", &DocxRow::text),
                                              base::field("data", &DocxRow::data)};
};

struct DocxDoc {
    std::optional<std::string> title;
    std::optional<std::vector<DocxRow>> rows;
    static constexpr auto fields =
        std::tuple{base::field("title", &DocxDoc::title), base::field("rows", &DocxDoc::rows)};
};

// One text paragraph in the style `style` (inserted as given).
std::string docx_para(std::string_view style, std::string_view text);

// One part of the package: its entry name and bytes.
struct DocxPart {
    std::string name;
    std::string bytes;
};

// The package's parts in the order they are stored: "[Content_Types].xml",
// "_rels/.rels", "word/_rels/document.xml.rels", "word/document.xml", then
// the pictures. Never fails: a picture that cannot be read becomes the line
// "[картинка не прочиталась]".
std::vector<DocxPart> docx_build(const DocxDoc& doc);

// `docx_write`: the package as a ZIP file at the absolute `path`, its folder
// made when missing. The file is replaced only once the new one is whole on
// the disk: a failed write leaves an earlier document as it was.
base::Result<void> docx_write(std::string_view path, const DocxDoc& doc);

}  // namespace qn::ai
