/*
 * Turns a title and a list of rows into the parts of a Word package and stores them as one ZIP
 * file. Each row appends its markup to a shared body, and a readable picture also joins the body's
 * media list. The list's order then fixes the relationship ids, targets and entry names, so the
 * parts that mention pictures are made only after the last row. Text is escaped on its way into a
 * paragraph; finished markup is later inserted as it is.
 */
#include "ai/docx.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "ai/png_picture.h"
#include "base/base64.h"
#include "base/text.h"
#include "files/path_args.h"
#include "net/memory_zip.h"
#include "storage/atomic.h"

namespace qn::ai {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kXmlHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Serves both as the prefix of relationship types and as the namespace behind `r:` in the document
// part, where `r:embed` depends on it.
constexpr std::string_view kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kUnreadablePicture = "[картинка не прочиталась]";
// English Metric Units, 914400 to an inch: 5486400 / 914400 = 6 and 3657600 / 914400 = 4.
constexpr std::string_view kPictureExtent = R"(cx="5486400" cy="3657600")";

struct Media {
    // Empty until the picture is added to a body, which gives it the relationship id.
    std::string id;
    std::string bytes;
    std::string ext;  // "png", "jpg" or "gif"
};

// Escapes the five characters XML reserves, so `a<b` becomes `a&lt;b`, and copies other bytes
// unchanged, which leaves UTF-8 sequences whole.
std::string xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                // XML 1.0 cannot hold these control characters even when escaped, so they are
                // dropped. The cast matters where `char` is signed: UTF-8 bytes from 0x80 up would
                // be negative there and would be dropped too.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
                out += c;
        }
    }
    return out;
}

// Levels outside 1 to 4 go to the nearest end: 0, which also stands for a missing level, gives
// "Heading1" and 7 gives "Heading4".
std::string heading_style(std::uint32_t level) { return fmt::format("Heading{}", std::clamp<std::uint32_t>(level, 1, 4)); }

struct DataUrl {
    std::string mime;
    std::string payload;
};

// Splits `data:image/gif;base64,R0lG` into "image/gif" and "R0lG". The payload is not decoded
// here, and a URL without the base64 marker gives none.
std::optional<DataUrl> split_data_url(std::string_view data) {
    constexpr std::string_view prefix = "data:";
    constexpr std::string_view marker = ";base64,";
    if (data.size() <= 4 || !data.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = data.substr(prefix.size());
    const std::size_t at = rest.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    return DataUrl{std::string(rest.substr(0, at)), std::string(rest.substr(at + marker.size()))};
}

// A type that is neither JPEG nor GIF falls to "png", for example "image/webp"; `picture_of` then
// has to convert the bytes so that they match the extension.
std::string extension_of_mime(std::string_view mime) {
    if (mime.find("jpeg") != std::string_view::npos || mime.find("jpg") != std::string_view::npos) return "jpg";
    if (mime.find("gif") != std::string_view::npos) return "gif";
    return "png";
}

std::string_view content_type_of(std::string_view ext) {
    if (ext == "jpg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    return "image/png";
}

// The picture's bytes under its extension; JPEG and GIF stay as they came,
// anything stored as PNG is PNG. None when it cannot be read.
std::optional<Media> picture_of(std::string_view data) {
    auto url = split_data_url(data);
    if (!url) return std::nullopt;
    auto bytes = base::base64::decode(url->payload);
    if (!bytes) return std::nullopt;
    Media media{"", std::move(*bytes), extension_of_mime(url->mime)};
    // The declared type is not relied on for PNG: the bytes themselves decide whether a conversion
    // is needed.
    if (media.ext == "png" && !is_png(media.bytes)) {
        auto png = encode_as_png(media.bytes);
        if (!png) return std::nullopt;
        media.bytes = std::move(*png);
    }
    return media;
}

// The extent goes in twice, for the inline frame and for the shape, and both must agree. The
// picture is stretched to fill that box, so its own proportions are not kept. `id` must be the one
// listed in the document's relationships.
std::string picture_para(const std::string& id, std::size_t n) {
    const std::string extent = std::string(kPictureExtent);
    return fmt::format(
        R"(<w:p><w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent {0}/>)"
        R"(<wp:docPr id="{1}" name="Picture {1}"/>)"
        R"(<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
        R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
        R"(<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
        R"(<pic:nvPicPr><pic:cNvPr id="{1}" name="Picture {1}"/><pic:cNvPicPr/></pic:nvPicPr>)"
        R"(<pic:blipFill><a:blip r:embed="{2}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
        R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext {0}/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>)"
        R"(</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)",
        extent, n, id);
}

struct Body {
    std::string xml;
    std::vector<Media> media;
};

// An unreadable picture, or a row without data, leaves a line of text in its place; it takes no
// number and its caption is not written.
void add_picture_row(Body& body, const DocxRow& row) {
    auto picture = picture_of(row.data.value_or(""));
    if (!picture) {
        body.xml += docx_para("Normal", kUnreadablePicture);
        return;
    }
    // Numbers start at 1 and are taken before the picture joins the list, so the first gets n = 1
    // and "rId101". The same n comes back as index + 1 in the file name "image1".
    const std::size_t n = body.media.size() + 1;
    picture->id = fmt::format("rId{}", 100 + n);
    body.xml += picture_para(picture->id, n);
    body.media.push_back(std::move(*picture));
    const std::string& caption = row.text.value_or("");
    if (!base::text::is_blank(caption)) body.xml += docx_para("Caption", caption);
}

void add_row(Body& body, const DocxRow& row) {
    const std::string_view text = row.text ? std::string_view(*row.text) : std::string_view();
    if (row.kind == "img") {
        add_picture_row(body, row);
    } else if (row.kind == "h") {
        body.xml += docx_para(heading_style(row.level.value_or(0)), text);
    } else if (row.kind == "li") {
        body.xml += docx_para(row.ordered.value_or(false) ? "ListNumber" : "ListParagraph", text);
    } else if (row.kind == "code") {
        body.xml += docx_para("HTMLPreformatted", text);
    } else if (row.kind == "quote") {
        body.xml += docx_para("Quote", text);
    } else {
        body.xml += docx_para("Normal", text);
    }
}

// An extension is declared once however many pictures share it, since the package format allows
// one default per extension. The document part needs its own override because the default for
// "xml" is the general type.
std::string content_types(const std::vector<Media>& media) {
    std::string out(kXmlHead);
    out += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/>)";
    for (const std::string_view ext : {"png", "jpg", "gif"}) {
        if (std::none_of(media.begin(), media.end(), [&](const Media& m) { return m.ext == ext; })) continue;
        out += fmt::format(R"(<Default Extension="{}" ContentType="{}"/>)", ext, content_type_of(ext));
    }
    out += R"(<Override PartName="/word/document.xml" )"
           R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
    return out;
}

std::string package_relationships() {
    return fmt::format(R"({}<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}/officeDocument" )"
                       R"(Target="word/document.xml"/></Relationships>)",
                       kXmlHead, kRelationshipsNs, kRelTypes);
}

// Targets are relative to the "word" folder, so "media/image1.png" means the entry
// "word/media/image1.png" that `docx_build` stores. Both names come from the same index and
// extension and must change together.
std::string document_relationships(const std::vector<Media>& media) {
    std::string out = fmt::format(R"({}<Relationships xmlns="{}">)", kXmlHead, kRelationshipsNs);
    for (std::size_t i = 0; i < media.size(); ++i) {
        out += fmt::format(R"(<Relationship Id="{}" Type="{}/image" Target="media/image{}.{}"/>)", media[i].id,
                           kRelTypes, i + 1, media[i].ext);
    }
    out += "</Relationships>";
    return out;
}

// `body` must already be well-formed markup, as it is not escaped here. Page sizes are in
// twentieths of a point: 1134 is 56.7 points, about 2 cm.
std::string document_part(const std::string& body) {
    return fmt::format(
        R"({}<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:r="{}" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">)"
        R"(<w:body>{}<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
        R"(<w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134"/></w:sectPr></w:body></w:document>)",
        kXmlHead, kRelTypes, body);
}

}  // namespace

// `xml:space="preserve"` keeps blanks at the ends of the text, which matters for the indentation
// of code rows.
std::string docx_para(std::string_view style, std::string_view text) {
    return fmt::format(R"(<w:p><w:pPr><w:pStyle w:val="{}"/></w:pPr><w:r><w:t xml:space="preserve">{}</w:t></w:r></w:p>)",
                       style, xml_text(text));
}

std::vector<DocxPart> docx_build(const DocxDoc& doc) {
    Body body;
    const std::string& title = doc.title.value_or("");
    if (!base::text::is_blank(title)) body.xml += docx_para("Title", title);
    if (doc.rows) {
        for (const DocxRow& row : *doc.rows) add_row(body, row);
    }
    std::vector<DocxPart> parts;
    parts.push_back({"[Content_Types].xml", content_types(body.media)});
    parts.push_back({"_rels/.rels", package_relationships()});
    parts.push_back({"word/_rels/document.xml.rels", document_relationships(body.media)});
    parts.push_back({"word/document.xml", document_part(body.xml)});
    // The bytes are moved out of the list, so this comes after the parts that read it.
    for (std::size_t i = 0; i < body.media.size(); ++i) {
        parts.push_back({fmt::format("word/media/image{}.{}", i + 1, body.media[i].ext), std::move(body.media[i].bytes)});
    }
    return parts;
}

base::Result<void> docx_write(std::string_view path_text, const DocxDoc& doc) {
    auto path = files::path_argument(path_text);
    if (!path) return std::unexpected(std::move(path.error()));
    if (!path->is_absolute()) return base::fail(fmt::format("путь документа должен быть полным: {}", path_text));
    const std::vector<DocxPart> parts = docx_build(doc);
    auto builder = net::ZipBuilder::start();
    if (!builder) return std::unexpected(std::move(builder.error()));
    for (const DocxPart& part : parts) {
        if (auto added = builder->add(part.name, part.bytes); !added) return std::unexpected(std::move(added.error()));
    }
    auto archive = builder->finish();
    if (!archive) return std::unexpected(std::move(archive.error()));
    // The folder is made only once the archive is complete, so a refused path or a failed packing
    // leaves no new folder behind.
    std::error_code error;
    fs::create_directories(path->parent_path(), error);
    if (error) return std::unexpected(base::os_error(error.value()));
    return storage::atomic_write(*path, *archive);
}

}  // namespace qn::ai
