/*
 * Loads the files attached to chat messages and turns each into a JSON entry with its text, its
 * base64 bytes or an error. messages_with_loaded_files walks the messages and calls
 * load_chat_attachments per file, which first runs open_attachment and then picks a loader by name
 * extension or kind. The loaders read through the descriptor opened for the checks, not by path
 * again. Failures become entries too, so one bad file does not stop the rest. The picture cache is
 * the state that outlasts a call.
 */
#include "ai/chat_attachments.h"

#include <zip.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "ai/doctext.h"
#include "ai/members.h"
#include "ai/model_pictures.h"
#include "base/base64.h"
#include "base/file_read.h"
#include "base/text.h"
#include "net/memory_zip.h"
#include "net/unpack.h"

namespace qn::ai {

namespace {

namespace json = base::json;
namespace file_read = base::file_read;

constexpr std::string_view kAttachmentMissing = "файл не найден или пуст";
constexpr std::string_view kAttachmentNotText = "это не текстовый файл — показать модели нечего";
constexpr std::string_view kNoWordMainPart = "в файле нет word/document.xml — это не документ Word";
constexpr std::string_view kWordDocumentPart = "word/document.xml";

std::string attachment_too_large() {
    // The shift by 20 turns bytes into whole mebibytes, so the message follows the constant when
    // it changes.
    return fmt::format("файл больше {} МБ — модели такое не показывают", kAttachmentLimit >> 20);
}

std::string attachment_unread(std::string_view reason) { return "файл не прочитался: " + std::string(reason); }

// This is the common shape of a failure: the reason takes the place where a loaded file has its
// text.
json::Value failed_entry(const std::string& name, std::string text) {
    return {{"kind", "error"}, {"name", name}, {"text", std::move(text)}};
}

// A file that passed the checks: its descriptor (none when only its
// metadata could be read, the open's error then kept for the read), its
// size and its last write in ms since 1970.
struct OpenedAttachment {
    std::optional<base::Fd> fd;
    int open_error = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;
};

// The checks every file passes before anything is read: it exists, is a
// regular file (folders, pipes and devices are turned away on the open
// descriptor, which never waits for a writer), and holds 1 byte to 16 MiB.
std::expected<OpenedAttachment, std::string> open_attachment(const std::string& path) {
    OpenedAttachment out;
    std::optional<file_read::FileInfo> info;
    if (!path.empty()) {
        if (auto fd = file_read::open_read_nonblocking(path)) {
            // The facts come from the open descriptor, so they describe the very file that will be
            // read, even if the path is replaced in the meantime.
            if (auto got = file_read::info(*fd)) info = *got;
            out.fd.emplace(std::move(*fd));
        } else {
            out.open_error = fd.error();
            // A file that exists but cannot be opened still passes through the checks below;
            // read_attachment then reports the error kept here.
            if (auto got = file_read::path_info(path)) info = *got;
        }
    }
    // An empty path, a failed lookup and a file that is not there all end here with the same
    // message.
    if (!info) return std::unexpected(std::string(kAttachmentMissing));
    // The kind is judged before the size, so a folder or a device is named as such and not
    // reported as empty or too large.
    if (info->kind == file_read::FileKind::directory) return std::unexpected(attachment_unread(base::os_error(EISDIR).message));
    if (info->kind != file_read::FileKind::regular) return std::unexpected(attachment_unread("это не обычный файл"));
    if (info->size == 0) return std::unexpected(std::string(kAttachmentMissing));
    if (info->size > kAttachmentLimit) return std::unexpected(attachment_too_large());
    out.size = info->size;
    // Nanoseconds become milliseconds; the value later goes into the picture cache key.
    out.modified_ms = info->mtime_ns / 1000000;
    return out;
}

// The bytes, at most the size the checks saw; the system's reason when
// they cannot be read.
std::expected<std::string, std::string> read_attachment(const OpenedAttachment& file) {
    if (!file.fd) return std::unexpected(base::os_error(file.open_error).message);
    // The buffer has the size that was checked, so a file that grows afterwards is read no further
    // than that.
    std::string bytes(static_cast<std::size_t>(file.size), '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the buffer is full
    // or the file ends.
    while (got < bytes.size()) {
        auto n = file_read::read_some(
            *file.fd, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + got, bytes.size() - got));
        if (!n) return std::unexpected(base::os_error(n.error()).message);
        if (*n == 0) break;
        got += *n;
    }
    // A file that shrank after the check ends early, and the unread zero bytes are cut off.
    bytes.resize(got);
    return bytes;
}

// At most 200,000 characters, a longer text cut with a note.
std::string within_text_limit(std::string text) {
    if (base::text::scalar_count(text) <= kAttachmentTextLimit) return text;
    // The cut counts characters, not bytes, and the note comes on top of the limit, so the result
    // is slightly longer than the limit.
    std::string out(base::text::cut_chars(text, kAttachmentTextLimit));
    out += fmt::format("\n\n[…файл обрезан по {} знаков]", kAttachmentTextLimit);
    return out;
}

// Builds the result in one pass and does not look again at text it has put in. The searched text
// must not be empty: an empty match would not move the position forward and the loop would not
// end.
void replace_every(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
        out.append(text, at, found - at);
        out.append(to);
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

// The text runs of document.xml: characters inside <w:t> elements, a line
// break for each paragraph end, break and row end, a tab for each cell end.
std::string word_runs(std::string_view xml) {
    std::string out;
    // This flag is set between an opening and a closing text tag, so the white space and other
    // content between tags is left out. "<w:p><w:t>A&lt;B</w:t></w:p>" comes out as "A<B" and a
    // line break.
    bool in_text = false;
    for (std::size_t i = 0; i < xml.size();) {
        if (xml[i] != '<') {
            if (in_text) out += xml[i];
            ++i;
            continue;
        }
        const std::size_t close = xml.find('>', i);
        // A tag that never closes swallows the rest of the input, which ends the loop.
        const std::size_t end = close == std::string_view::npos ? xml.size() : close + 1;
        const std::string_view tag = xml.substr(i, end - i);
        i = end;
        // The shortest tag of interest, "<w:t>", has five characters.
        if (tag.size() < 5) continue;
        // The space matters: the bare prefix "<w:t" would also match "<w:tbl>", "<w:tab/>" and
        // "<w:tc>". The self-closing "<w:t/>" matches neither form, which is right, as no closing
        // tag would follow to end the text.
        if (tag == "<w:t>" || tag.starts_with("<w:t ")) {
            in_text = true;
        } else if (tag == "</w:t>") {
            in_text = false;
        } else if (tag == "</w:p>" || tag.starts_with("<w:br") || tag.starts_with("<w:cr") || tag == "</w:tr>") {
            // Breaks are written whether or not a text run is open, since paragraph and row ends
            // lie outside the runs.
            out += '\n';
        } else if (tag == "</w:tc>") {
            out += '\t';
        }
    }
    replace_every(out, "&lt;", "<");
    replace_every(out, "&gt;", ">");
    replace_every(out, "&quot;", "\"");
    replace_every(out, "&apos;", "'");
    // The ampersand has to come last. "&amp;lt;" stands for the literal text "&lt;"; decoded
    // first, it would turn into "&lt;" and then wrongly into "<".
    replace_every(out, "&amp;", "&");
    return out;
}

// Lines without trailing white space, no empty line first, none after an
// empty one, the whole trimmed.
std::string tidy_word_lines(std::string_view text) {
    std::vector<std::string_view> kept;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        line = base::text::trim_end_unicode(line);
        // An empty line is kept only after a line with text: "a", "", "", "b" becomes "a", "",
        // "b". One left at the very end goes with the final trim.
        if (!line.empty() || (!kept.empty() && !kept.back().empty())) kept.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined += '\n';
        joined.append(kept[i]);
    }
    return std::string(base::text::trim_unicode(joined));
}

// The main part of the package whole, within the bound a document part has.
std::expected<std::string, std::string> word_main_part(zip* za, std::string_view shown) {
    const zip_int64_t found = zip_name_locate(za, std::string(kWordDocumentPart).c_str(), ZIP_FL_ENC_RAW);
    if (found < 0) return std::unexpected(std::string(kNoWordMainPart));
    const auto index = static_cast<zip_uint64_t>(found);
    // The entry is closed on each way out of this function, while the archive that the caller
    // holds is still open.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(za, index, 0), &zip_fclose);
    if (!entry) return std::unexpected(std::string(kNoWordMainPart));
    auto declared = net::declared_zip_size(za, index, shown, kWordDocumentPart);
    if (!declared) return std::unexpected("часть документа не прочиталась: " + declared.error().message);
    // The declared size is checked before the reserve below, so a huge claim in the archive cannot
    // cause a huge allocation.
    if (*declared > docx_part_limit) {
        return std::unexpected(
            fmt::format("часть документа не прочиталась: распаковывается больше чем в {} МБ", docx_part_limit >> 20));
    }
    std::string xml;
    xml.reserve(static_cast<std::size_t>(*declared));
    auto read = net::read_zip_entry(entry.get(), *declared, shown, kWordDocumentPart, [&](std::string_view chunk) {
        xml.append(chunk);
        return 0;
    });
    if (!read) return std::unexpected("часть документа не прочиталась: " + read.error().error.message);
    // word_runs copies the text byte by byte without decoding it, so the encoding is checked here,
    // before the text goes further.
    if (!base::text::is_valid_utf8(xml)) return std::unexpected(std::string("часть документа не прочиталась: текст не в UTF-8"));
    return xml;
}

json::Value word_document(const std::string& name, const OpenedAttachment& file) {
    auto bytes = read_attachment(file);
    if (!bytes) return failed_entry(name, "не открылся: " + bytes.error());
    // The archive takes over the bytes and has to outlive the use of its handle; the XML comes
    // back as a string of its own.
    auto archive = net::ZipInMemory::open(std::move(*bytes));
    if (!archive) return failed_entry(name, "это не .docx: " + archive.error().message);
    auto xml = word_main_part(archive->handle(), base::text::to_valid_utf8(name));
    if (!xml) return failed_entry(name, std::move(xml.error()));
    std::string text = tidy_word_lines(word_runs(*xml));
    // A document that holds nothing but pictures or blank paragraphs ends here.
    if (text.empty()) return failed_entry(name, "в документе нет текста");
    return {{"kind", "text"}, {"name", name}, {"text", within_text_limit(std::move(text))}};
}

json::Value text_file(const std::string& name, const OpenedAttachment& file) {
    auto bytes = read_attachment(file);
    // A failed read and bytes that are not UTF-8 give the same message.
    if (!bytes || !base::text::is_valid_utf8(*bytes)) return failed_entry(name, std::string(kAttachmentNotText));
    return {{"kind", "text"}, {"name", name}, {"text", within_text_limit(std::move(*bytes))}};
}

std::string pdf_note(std::uint64_t kept, std::uint64_t chars, std::uint64_t pages) {
    // Keeps the division below from dividing by zero.
    chars = std::max<std::uint64_t>(chars, 1);
    if (pages == 0) return fmt::format("\n\n[…прочитано {} знаков из {}]", kept, chars);
    // Estimates the pages read by the share of characters: 200000 kept of 500000 on 50 pages gives
    // 20. A share that rounds down to 0 is shown as 1.
    const std::uint64_t part = std::max<std::uint64_t>(kept * pages / chars, 1);
    return fmt::format("\n\n[…прочитано {} знаков из {} — примерно {} страниц из {}]", kept, chars, part, pages);
}

json::Value pdf_document(const std::string& name, const OpenedAttachment& file) {
    auto bytes = read_attachment(file);
    // The encoding is done first, because the bytes are moved into the text reader right after.
    const std::string b64 = bytes ? base::base64::encode(*bytes) : std::string();
    // The reader goes by the name that chose it, whatever the file on disk is called.
    auto doc = bytes ? document_text_of(name, std::move(*bytes))
                     : base::Result<DocText>(base::fail(attachment_unread(bytes.error())));
    json::Value out = {{"b64", b64}, {"kind", "pdf"}, {"mime", "application/pdf"}, {"name", name}};
    // Unlike the other loaders, a failure here does not become an error entry: the kind stays
    // "pdf", the bytes stay in "b64" if they were read, the text is empty and "why" holds the
    // reason.
    if (!doc) {
        out["text"] = "";
        out["about"] = "PDF";
        out["why"] = doc.error().message;
        return out;
    }
    std::string text(base::text::cut_chars(doc->text, kAttachmentTextLimit));
    if (base::text::scalar_count(doc->text) > kAttachmentTextLimit) {
        // The total in the note is the reader's own character count, not the length of the text it
        // returned.
        text += pdf_note(kAttachmentTextLimit, doc->chars, doc->pages);
    }
    out["text"] = std::move(text);
    out["about"] = doc->pages > 0 ? fmt::format("PDF, страниц: {}", doc->pages) : std::string("PDF");
    return out;
}

json::Value picture(const std::string& name, const std::string& path, const json::Value& entry, const OpenedAttachment& file,
                    std::string bytes, ImageCache& cache) {
    // The format is judged by the content, so a wrong extension does not matter.
    const ImageSniff sniff = sniff_image_format(bytes);
    if (!sniff.accepted()) {
        return failed_entry(name, fmt::format("{} моделям не показывают — пересохраните в PNG или JPEG", sniff.refused));
    }
    const json::Value* shot = member(entry, "bridgeShot");
    // Only a boolean true selects the other limit; a missing member, a number or the text "true"
    // leaves the usual one.
    const std::uint32_t limit = shot != nullptr && shot->is_boolean() && shot->get<bool>() ? kBridgeShotLimit
                                                                                            : kPictureLimit;
    // Size, write time and limit are part of the key along with the path, so an edited file or a
    // different limit does not get the old picture.
    std::string key = image_cache_key(path, file.size, file.modified_ms, limit);
    std::optional<CachedPicture> hit = cache.get(key);
    // The cache spares the conversion and the encoding, not the read: the bytes were already
    // needed for the format check.
    if (!hit) {
        ModelPicture sent = image_for_model(sniff.mime, std::move(bytes), limit);
        hit = CachedPicture{std::move(sent.mime), base::base64::encode(sent.bytes)};
        // The key is not needed again and is moved, but the picture's fields are passed as they
        // are, because the returned entry still uses them.
        cache.put(std::move(key), hit->mime, hit->b64);
    }
    return {{"b64", std::move(hit->b64)}, {"kind", "image"}, {"mime", std::move(hit->mime)}, {"name", name}};
}

std::string mime_by_name(std::string_view lowered) {
    const std::size_t dot = lowered.rfind('.');
    // A name without a dot is compared whole, so "png" alone counts as a PNG. The comparison is
    // exact, hence the name must already be in lower case.
    const std::string_view ext = dot == std::string_view::npos ? lowered : lowered.substr(dot + 1);
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "bmp") return "image/bmp";
    if (ext == "pdf") return "application/pdf";
    return "application/octet-stream";
}

}  // namespace

json::Value load_chat_attachments(const json::Value& entry, ImageCache& cache) {
    const std::string name = text_of(entry, "name");
    const std::string kind = text_of(entry, "kind");
    const std::string path = text_of(entry, "path");
    auto file = open_attachment(path);
    // The checks come before the choice of loader, so no loader sees an empty, oversized or
    // irregular file.
    if (!file) return failed_entry(name, std::move(file.error()));
    const std::string lowered = base::text::lowercase_ascii(name);
    // The extension goes before the stated kind: "a.docx" marked as "other" is read as a Word
    // document, not as plain text.
    if (lowered.ends_with(".docx")) return word_document(name, *file);
    if (lowered.ends_with(".pdf")) return pdf_document(name, *file);
    if (kind == "text" || kind == "other") return text_file(name, *file);
    auto bytes = read_attachment(*file);
    if (!bytes) return failed_entry(name, attachment_unread(bytes.error()));
    if (kind == "image") return picture(name, path, entry, *file, std::move(*bytes), cache);
    // What is left keeps its stated kind and goes out as raw base64, with a type guessed from the
    // name.
    return {{"b64", base::base64::encode(*bytes)}, {"kind", kind}, {"mime", mime_by_name(lowered)}, {"name", name}};
}

json::Value load_chat_attachments(const json::Value& entry) { return load_chat_attachments(entry, image_cache()); }

json::Value messages_with_loaded_files(const json::Value& messages, ImageCache& cache) {
    if (!messages.is_array()) return messages;
    json::Value out = json::Value::array();
    for (const json::Value& message : messages) {
        const json::Value* files = member(message, "files");
        // A message without files is passed on unchanged and gets no "loaded" member.
        if (files == nullptr || !files->is_array() || files->empty()) {
            out.push_back(message);
            continue;
        }
        json::Value loaded = json::Value::array();
        // Failures are added as well, so "loaded" has the same length and order as "files" and the
        // two can be matched by index.
        for (const json::Value& file : *files) loaded.push_back(load_chat_attachments(file, cache));
        // The input is constant, so the new member goes onto a copy, which keeps its original
        // "files".
        json::Value copy = message;
        copy["loaded"] = std::move(loaded);
        out.push_back(std::move(copy));
    }
    return out;
}

json::Value messages_with_loaded_files(const json::Value& messages) {
    return messages_with_loaded_files(messages, image_cache());
}

}  // namespace qn::ai
