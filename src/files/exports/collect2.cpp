/*
 * Packs items and generated documents into a ZIP through libzip, and unpacks such an archive into
 * a new folder. Packing has two phases: ZipWriter first only registers entries, and item bytes are
 * read later, inside zip_close, when libzip calls back into the ItemSource objects. Both phases
 * share one Run, whose report and flags decide whether the partial file is renamed into place or
 * removed. Unpacking first judges the entries and adds up their sizes, then creates the folder and
 * writes, and removes that folder again when a write fails.
 */
#include "files/exports/collect2.h"

#include <zip.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "base/fd.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "files/exports/unzip_order.h"
#include "files/path_args.h"
#include "net/unpack.h"

namespace qn::files {

namespace {

namespace file_io = base::file_io;
namespace file_read = base::file_read;
using file_read::FileKind;

// DOS dates hold the years since 1980 from bit 9, the month from bit 5 and the day in the low
// bits: 0x21 is 0 years, month 1, day 1.
constexpr zip_uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
// The length is spelled out because the literal holds NUL bytes; without it the view would end
// after four bytes.
constexpr std::string_view kEmptyZip{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};
// Upper bound on renames in place_archive, the first one included.
constexpr int kRenameTries = 16;

bool exists_followed(const fs::path& path) { return file_read::path_kind(path).has_value(); }

// Meant for kinds other than regular: whatever is not a folder gets the text for special files.
std::string kind_text(FileKind kind) {
    return std::string(kind == FileKind::directory ? kFolderItemText : kSpecialItemText);
}

// An item source opened for reading only when it is a regular file. It is
// judged before it is opened, and opened without waiting, so a FIFO can
// never hold the run up; the open file is judged again.
struct OpenedSource {
    base::Fd fd;
    // Taken from the open descriptor, not from the path, so it describes the file that will really
    // be read.
    file_read::FileInfo info;
};
std::expected<OpenedSource, std::string> open_regular(const std::string& src) {
    // System calls end a path at its first NUL, so such a name would be cut short and could mean
    // another file.
    if (holds_nul(src)) return std::unexpected(base::os_error(EINVAL).message);
    auto before = file_read::path_info(src);
    if (!before) return std::unexpected(base::os_error(before.error()).message);
    if (before->kind != FileKind::regular) return std::unexpected(kind_text(before->kind));
    auto opened = file_read::open_read_nonblocking(src);
    if (!opened) return std::unexpected(base::os_error(opened.error()).message);
    base::Fd fd = std::move(*opened);
    // The path may have come to name something else between the first look and the open, so only
    // this second answer counts.
    auto info = file_read::info(fd);
    if (!info) return std::unexpected(base::os_error(info.error()).message);
    if (info->kind != FileKind::regular) return std::unexpected(kind_text(info->kind));
    return OpenedSource{std::move(fd), *info};
}

// What one packing run shares with the sources that libzip reads while it
// writes the archive.
struct Run {
    CollectZipReport report;
    CancelCheck cancelled;
    Emitter emit;
    ExportProgress progress;  // job, total and total_bytes fixed
    // Set once a source callback has listed its own failure, so that ZipWriter::finish does not
    // list the failed zip_close as well.
    bool source_failed = false;

    void fail(const std::string& src, std::string why) {
        report.failed.push_back({src, std::move(why)});
        source_failed = true;
    }
};

// One item file, read in 1 MiB pieces; cancellation is checked before
// every read, and the item is reported once read to its end.
struct ItemSource {
    // Must outlive the source: the callbacks use it for as long as zip_close runs.
    Run* run = nullptr;
    std::string src;
    // Place of the item in the list, counted from 1; sent as `done`.
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    // The file as add_item saw it; ZIP_SOURCE_OPEN compares against it to notice a path that now
    // leads to another file.
    file_read::FileInfo probed;
    // Held only from ZIP_SOURCE_OPEN to ZIP_SOURCE_CLOSE, so a long item list does not keep a
    // descriptor per item.
    base::Fd fd;
    bool reported = false;
    // Kept between calls: a callback only answers -1, and libzip then asks for the reason through
    // ZIP_SOURCE_ERROR.
    zip_error_t error{};

    // Stores the reason and gives back libzip's failure value, so callers can return the result
    // directly.
    zip_int64_t failed(int zip_code, int sys_code) {
        zip_error_set(&error, zip_code, sys_code);
        return -1;
    }

    // Follows libzip's contract: a positive count is data, 0 is the end, -1 is an error that makes
    // zip_close fail. Cancelling goes the error way, with report.cancelled telling it apart from a
    // real failure.
    zip_int64_t read(void* data, zip_uint64_t length) {
        if (run->cancelled && run->cancelled()) {
            run->report.cancelled = true;
            return failed(ZIP_ER_CANCELLED, 0);
        }
        // The smaller of the request and the chunk: a request for 8 KiB stays 8 KiB, one for 4 MiB
        // is answered with at most 1 MiB. A short answer is fine, since libzip asks again until it
        // gets 0.
        const std::size_t want = static_cast<std::size_t>(std::min<zip_uint64_t>(length, kCollectChunk));
        auto n = file_read::read_some(fd, std::span(static_cast<std::uint8_t*>(data), want));
        if (!n) {
            run->fail(src, base::os_error(n.error()).message);
            return failed(ZIP_ER_READ, n.error());
        }
        if (*n == 0) {
            finished();
            return 0;
        }
        // Counted as the data passes, so the sum also includes the bytes of an item that fails
        // halfway.
        run->report.bytes += *n;
        return static_cast<zip_int64_t>(*n);
    }

    // The flag keeps a repeated read at the end from counting the item twice.
    void finished() {
        if (reported) return;
        reported = true;
        ++run->report.copied;
        // Works on a copy, so the fixed fields in Run stay as they were. Items refused by add_item
        // still use up a position: if the second of three is refused, the `done` values are 1 and
        // 3.
        ExportProgress p = run->progress;
        p.file = progress_file_name(src);
        p.done = position;
        p.bytes = run->report.bytes;
        emit_export_progress(run->emit, p);
    }

    // Entry point for libzip's requests. The file is opened here a second time, long after
    // add_item looked at it, which is why its identity is checked again.
    zip_int64_t command(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_OPEN: {
                auto opened = open_regular(src);
                if (!opened || !opened->info.same_file(probed)) {
                    run->fail(src, opened ? std::string("файл подменён во время упаковки") : opened.error());
                    return failed(ZIP_ER_OPEN, 0);
                }
                fd = std::move(opened->fd);
                file_read::advise_sequential(fd);
                return 0;
            }
            case ZIP_SOURCE_READ:
                return read(data, length);
            case ZIP_SOURCE_CLOSE:
                fd = base::Fd();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                st->size = size;
                st->valid |= ZIP_STAT_SIZE;
                // libzip expects the size of the filled structure as the answer, not 0.
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error, data, length);
            case ZIP_SOURCE_FREE:
                // Nothing to release: the object belongs to ZipWriter::sources_, not to libzip.
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                // Seeking is not in the list, so libzip reads the source as a plain forward
                // stream. The -1 ends the variable argument list and must stay last.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                return failed(ZIP_ER_OPNOTSUPP, 0);
        }
    }
};

// Bridge from libzip's C callback to the object; `state` is the pointer that add_item gave to
// zip_source_function.
zip_int64_t item_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    return static_cast<ItemSource*>(state)->command(data, length, cmd);
}

// Pool files join the items; unusable names are dropped without a report.
std::vector<ZipItem> items_with_pool(const std::optional<fs::path>& media, const CollectZipArgs& args) {
    std::vector<ZipItem> items = args.items;
    if (!args.pool || !args.pool_prefix || !media) return items;
    for (const auto& name : *args.pool) {
        // Only bare file names pass, so `*media / name` stays directly inside the folder. The test
        // for \"..\" looks anywhere in the name, so \"a..b\" is dropped too.
        if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos ||
            holds_nul(name))
            continue;
        const fs::path src = *media / name;
        // A missing file has no kind, compares unequal and is skipped like a folder.
        if (file_read::path_kind(src) != FileKind::regular) continue;
        // With the prefix \"Demo\", the name \"a.wav\" becomes \"Demo/.qn/pool/a.wav\".
        items.push_back({src.string(), *args.pool_prefix + "/.qn/pool/" + name});
    }
    return items;
}

// Owns the libzip archive and the memory its entries point to. Call open first, then add documents
// and items, then finish once; after an add answers false, nothing more may be added. Destroying
// the writer without a successful finish discards the archive.
class ZipWriter {
public:
    ZipWriter(Run& run, const fs::path& part) : run_(run), part_(part) {}
    // Runs before the members are destroyed, so texts_ and sources_ still exist while libzip lets
    // go of its sources.
    ~ZipWriter() {
        if (za_) zip_discard(za_);
    }

    bool open() {
        int code = 0;
        // Truncation makes libzip start from an empty archive whatever the partial file holds.
        za_ = zip_open(part_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (za_) return true;
        run_.report.failed.push_back({part_.string(), net::zip_error_text(code)});
        return false;
    }

    // False: the archive is abandoned.
    bool add_doc(const ZipDoc& doc, std::set<std::string>& in_use) {
        auto name = zip_entry_name(doc.rel);
        // A document with an unusable name is left out without a report; true lets the run go on.
        if (!name) return true;
        // libzip keeps only a pointer to this text and reads it in zip_close. A deque does not
        // move its elements when it grows at the end; in a vector, short strings stored inside the
        // string object would move and leave the pointer dangling.
        const std::string& content = texts_.emplace_back(base::json::write_string_map(doc.entries));
        zip_source_t* source = zip_source_buffer(za_, content.data(), content.size(), 0);
        const zip_int64_t index = source ? zip_file_add(za_, name->c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it is
            // still ours to free.
            if (source) zip_source_free(source);
            return abandon(*name);
        }
        if (!settle(index, ZIP_CM_DEFLATE, 6)) return abandon(*name);
        // Stored in lower case, so a later item named \"Info.JSON\" meets a document \"info.json\"
        // and gets another name.
        in_use.insert(base::text::lowercase_full(*name));
        ++entries_;
        return true;
    }

    // A bad name or unreadable file only costs this one item: it is listed and the answer is true.
    // False means that libzip refused the entry, and the archive is given up.
    bool add_item(const ZipItem& item, std::uint64_t position, std::set<std::string>& in_use) {
        auto name = zip_entry_name(item.rel);
        if (!name) {
            run_.report.failed.push_back({item.src, std::string(kBadEntryNameText)});
            return true;
        }
        // Opened only to judge and identify the file; this descriptor closes when the method
        // returns, and the bytes are read through a new one later.
        auto opened = open_regular(item.src);
        if (!opened) {
            run_.report.failed.push_back({item.src, opened.error()});
            return true;
        }
        // A name taken (letter case aside) gets a free one: unpacked on a
        // system that ignores case, the two would be one file.
        const std::string entry = distinct_entry_name(*name, in_use);
        if (entry != *name) run_.report.renamed.push_back({item.src, entry});
        name = entry;
        const auto info = std::move(opened->info);
        // Each state has its own allocation, because libzip keeps its address while the vector may
        // still grow and move its elements.
        auto& state = *sources_.emplace_back(std::make_unique<ItemSource>());
        state.run = &run_;
        state.src = item.src;
        state.position = position;
        state.size = info.size;
        state.probed = info;
        zip_error_init(&state.error);
        zip_source_t* source = zip_source_function(za_, item_callback, &state);
        const zip_int64_t index = source ? zip_file_add(za_, name->c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            return abandon(item.src);
        }
        if (!settle(index, ZIP_CM_STORE, 0)) return abandon(item.src);
        ++entries_;
        return true;
    }

    // Writes the archive to the partial file and syncs it. False on any failure.
    bool finish(const fs::path& out) {
        if (abandoned_) return false;
        // The item callbacks run inside this call. On failure libzip leaves the archive open, and
        // the destructor discards it.
        if (zip_close(za_) != 0) {
            // A failed or cancelled source has already left its mark in the report; only other
            // failures, such as a full disk, need libzip's own text.
            if (!run_.source_failed && !run_.report.cancelled) {
                run_.report.failed.push_back({out.string(), zip_strerror(za_)});
            }
            return false;
        }
        // A successful zip_close has freed the archive, so the destructor must not discard it
        // again.
        za_ = nullptr;
        // libzip leaves no file for an archive without entries.
        if (entries_ == 0) {
            if (int err = file_io::write_file(part_, kEmptyZip); err != 0) return finish_failed(out, err);
        }
        // Opened anew because zip_close leaves no descriptor to sync. This has to come before the
        // rename, or a crash could leave the final name on incomplete data.
        auto fd = file_read::open_read(part_);
        if (!fd) return finish_failed(out, fd.error());
        if (int err = file_io::sync(*fd); err != 0) return finish_failed(out, err);
        return true;
    }

    bool abandoned() const { return abandoned_; }

private:
    // Sets the compression and the fixed date of a fresh entry; false when libzip refuses either.
    bool settle(zip_int64_t index, zip_int32_t method, zip_uint32_t level) {
        const auto i = static_cast<zip_uint64_t>(index);
        return zip_set_file_compression(za_, i, method, level) == 0 && zip_file_set_dostime(za_, i, 0, kDosDate1980, 0) == 0;
    }

    // Must run while za_ is open, since the error text comes from it. The flag makes a later
    // finish refuse too, and the false can be returned directly by the caller.
    bool abandon(const std::string& src) {
        run_.report.failed.push_back({src, zip_strerror(za_)});
        abandoned_ = true;
        return false;
    }

    bool finish_failed(const fs::path& out, int err) {
        run_.report.failed.push_back({out.string(), base::os_error(err).message});
        return false;
    }

    Run& run_;
    fs::path part_;
    // Null before open and after a successful zip_close; otherwise owned here.
    zip_t* za_ = nullptr;
    std::deque<std::string> texts_;
    std::vector<std::unique_ptr<ItemSource>> sources_;
    // Counts documents and items together; zero at finish means that the empty archive has to be
    // written by hand.
    std::size_t entries_ = 0;
    bool abandoned_ = false;
};

// Puts the finished partial file at `out`, or at a free name beside it,
// never replacing anything; none when the rename failed.
std::optional<fs::path> place_archive(const CollectNaming& naming, const fs::path& part, const fs::path& out,
                                      CollectZipReport& report) {
    // A bare file name has no parent, but the search for a free name and the folder sync need one.
    const fs::path parent = out.has_parent_path() ? out.parent_path() : fs::path(".");
    // If \"Demo.zip\" exists, the search starts from the stem \"Demo\" and may end at \"Demo
    // (2).zip\".
    fs::path final = exists_followed(out) ? free_zip_name(naming, parent, out.filename().stem().string()) : out;
    // Another program can take the name between the check and the rename. The rename then answers
    // EEXIST and a new name is looked up; other errors end the loop at once.
    for (int attempt = 0;; ++attempt) {
        const int err = file_io::rename_no_replace(part, final);
        if (err == 0) {
            file_io::sync_folder(parent);
            return final;
        }
        if (err != EEXIST || attempt + 1 >= kRenameTries) {
            report.failed.push_back({out.string(), base::os_error(err).message});
            return std::nullopt;
        }
        final = free_zip_name(naming, parent, out.filename().stem().string());
    }
}

CollectZipReport collect_zip_run(const CollectNaming& naming, const fs::path& out, const std::vector<ZipItem>& items,
                                 const std::vector<ZipDoc>& docs, Run& run) {
    // Beside the target, so the rename stays within one folder and needs no copying.
    const fs::path part = fs::path(out.string() + ".part");
    std::error_code ec;
    if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
    if (ec) {
        run.report.failed.push_back({out.string(), base::os_error(ec.value()).message});
        return std::move(run.report);
    }
    // Creating the file early shows that the place is writable before any item is opened.
    if (int err = file_io::write_file(part, ""); err != 0) {
        run.report.failed.push_back({out.string(), base::os_error(err).message});
        return std::move(run.report);
    }
    bool placed = false;
    {
        // The inner scope ends the writer before the partial file is renamed or removed, so libzip
        // no longer holds it.
        ZipWriter writer(run, part);
        if (writer.open()) {
            // Shared by both loops. Documents go in first and keep their names; items that clash
            // with them are the ones renamed.
            std::set<std::string> in_use;
            bool going = true;
            for (const auto& doc : docs) {
                if (!(going = writer.add_doc(doc, in_use))) break;
            }
            std::uint64_t position = 0;
            for (const auto& item : items) {
                if (!going) break;
                // Cancelled before packing: the partial file goes, nothing is read.
                if (run.cancelled && run.cancelled()) {
                    run.report.cancelled = true;
                    break;
                }
                going = writer.add_item(item, ++position, in_use);
            }
            // A cancel seen in the loop skips finish, so zip_close never runs; a cancel during
            // zip_close makes finish answer false.
            placed = !run.report.cancelled && going && writer.finish(out);
        }
    }
    if (placed && !run.report.cancelled) {
        if (auto final = place_archive(naming, part, out, run.report)) {
            run.report.path = final->string();
        }
        return std::move(run.report);
    }
    // Reached after a cancel or a failure before the rename; the report then has no path.
    file_io::remove_file(part);
    return std::move(run.report);
}

// Discards rather than closes, since a read-only archive has nothing to write back.
struct ZipReader {
    zip_t* za = nullptr;
    ~ZipReader() {
        if (za) zip_discard(za);
    }
};

struct ZipEntryFile {
    zip_file_t* file = nullptr;
    ~ZipEntryFile() {
        if (file) zip_fclose(file);
    }
};

// Reads from the highest byte down: the bytes 34 12 (hex) with width 2 give 0x12, then 0x1234. The
// caller must make sure that `at + width` lies within `bytes`, and a width above 8 would lose the
// upper bytes.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// All or nothing: an error or an early end gives none, never a shorter string. The limit is tested
// before the buffer is made, because the length can come from the archive itself.
std::optional<std::string> read_at(const base::Fd& fd, std::uint64_t offset, std::uint64_t length) {
    constexpr std::uint64_t kMostRead = 256u << 20;
    if (length > kMostRead) return std::nullopt;
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        auto n = file_read::read_some_at(fd, std::span(reinterpret_cast<std::uint8_t*>(out.data()) + got, out.size() - got),
                                         offset + got);
        if (!n || *n == 0) return std::nullopt;
        got += *n;
    }
    return out;
}

// The indices of the entries whose stored name holds a NUL byte. The reader
// shows such a name with a blank in its place, so the central directory is
// read here itself; an archive it cannot follow gives none.
std::set<std::uint64_t> entries_named_with_nul(const fs::path& archive) {
    std::set<std::uint64_t> found;
    auto fd = file_read::open_read(archive);
    if (!fd) return found;
    auto info = file_read::info(*fd);
    if (!info || info->size < 22) return found;
    // The end record is 22 bytes plus a comment of at most 65535, so it begins somewhere in the
    // last 65557 bytes.
    const std::uint64_t tail_length = std::min<std::uint64_t>(info->size, 22 + 65535);
    auto tail = read_at(*fd, info->size - tail_length, tail_length);
    if (!tail) return found;
    // Searched from the back because the record stands at the end of the archive.
    const std::size_t end = tail->rfind(std::string_view("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > tail->size()) return found;
    std::uint64_t size = little_endian(*tail, end + 12, 4);
    std::uint64_t offset = little_endian(*tail, end + 16, 4);
    // In a ZIP64 archive the 32-bit fields are filled with ones. A 20-byte locator right before
    // the end record then gives the position of the 64-bit record, which holds the real size and
    // offset.
    if ((size == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end >= 20 &&
        tail->compare(end - 20, 4, std::string_view("PK\x06\x07", 4)) == 0) {
        auto record = read_at(*fd, little_endian(*tail, end - 20 + 8, 8), 56);
        if (!record || record->compare(0, 4, std::string_view("PK\x06\x06", 4)) != 0) return found;
        size = little_endian(*record, 40, 8);
        offset = little_endian(*record, 48, 8);
    }
    auto directory = read_at(*fd, offset, size);
    if (!directory) return found;
    std::size_t at = 0;
    // Counts entries in directory order, the order behind libzip's indices, so the caller can
    // compare the two. Each header has 46 fixed bytes before its name.
    for (std::uint64_t index = 0; at + 46 <= directory->size(); ++index) {
        if (directory->compare(at, 4, std::string_view("PK\x01\x02", 4)) != 0) break;
        const std::size_t name_length = little_endian(*directory, at + 28, 2);
        const std::size_t rest = name_length + little_endian(*directory, at + 30, 2) + little_endian(*directory, at + 32, 2);
        // Checked before the name is looked at; a directory cut short ends the walk and keeps what
        // was found so far.
        if (at + 46 + name_length > directory->size()) break;
        if (std::string_view(*directory).substr(at + 46, name_length).find('\0') != std::string_view::npos) found.insert(index);
        // A name of 5 bytes, 4 bytes of extra data and no comment move the position by 46 + 9 =
        // 55.
        at += 46 + rest;
    }
    return found;
}

// A link is marked only in the external attributes, not in the name, so both are asked.
bool unsafe_entry(zip_t* za, zip_uint64_t index, std::string_view name) {
    if (!net::safe_relative_name(name)) return true;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    return zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0 &&
           net::zip_attributes_mark_link(opsys, attributes);
}

// Creates the parent folders itself, because an archive need not hold folder entries. It does not
// clean up after a failure; collect_unzip removes the whole folder.
base::Result<void> unpack_entry(zip_t* za, zip_uint64_t index, const fs::path& target, std::uint64_t declared,
                                std::string_view archive, std::string_view member) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    ZipEntryFile entry{zip_fopen_index(za, index, 0)};
    if (!entry.file) return base::fail(zip_strerror(za));
    auto out = file_read::create_no_follow(target, 0666);
    if (!out) return std::unexpected(base::os_error(out.error()));
    auto copied = net::copy_zip_entry(entry.file, *out, declared, archive, member);
    if (!copied) return std::unexpected(copied.error());
    return {};
}

// What one entry of an archive being unpacked becomes.
struct UnzipStep {
    zip_uint64_t index = 0;
    std::string name;  // "/"-separated
    bool folder = false;
    std::uint64_t size = 0;
};

// The one visible subfolder of `dir`, when there is exactly one.
std::optional<fs::path> only_subfolder(const fs::path& dir) {
    auto reader = file_io::DirReader::open(dir);
    if (!reader) return std::nullopt;
    std::optional<fs::path> found;
    int count = 0;
    while (auto entry = reader->next()) {
        if (entry->name.starts_with('.')) continue;
        auto kind = reader->follow(entry->name);
        if (!kind || kind->kind != FileKind::directory) continue;
        // The second visible folder settles the answer, so the rest is not read.
        if (++count > 1) return std::nullopt;
        found = dir / entry->name;
    }
    // The loop also ends when reading the folder fails; a partial listing cannot prove that the
    // subfolder is the only one.
    if (reader->failure() != 0) return std::nullopt;
    return found;
}

// \"Song.QND\" matches, while \".qnd\" does not: a leading dot marks a hidden file, not an
// extension.
bool project_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = base::text::lowercase_ascii(name.substr(dot + 1));
    return ext == "qnd" || ext == "qnproject";
}

}  // namespace

std::optional<fs::path> find_project_file(const fs::path& folder) {
    auto reader = file_io::DirReader::open(folder);
    if (!reader) return std::nullopt;
    std::vector<std::string> found;
    while (auto entry = reader->next()) {
        if (!project_extension(entry->name)) continue;
        auto kind = reader->follow(entry->name);
        if (kind && kind->kind == FileKind::regular) found.push_back(entry->name);
    }
    if (reader->failure() != 0 || found.empty()) return std::nullopt;
    // The stable sort keeps the listing order among names with equal keys.
    std::stable_sort(found.begin(), found.end(),
                     [](const std::string& a, const std::string& b) { return unzip_sort_key(a) < unzip_sort_key(b); });
    return folder / found.front();
}

base::Result<UnzipReport> collect_unzip(const CollectNaming& naming, const CollectUnzipArgs& args) {
    auto path = path_argument(args.path);
    if (!path) return base::fail(fmt::format("архив не открылся: {}", path.error().message));
    // Opening the file directly first gives the system's reason when it is missing or unreadable,
    // so \"not an archive\" is said only of a file that could be opened. It also supplies the
    // packed size for the size check below.
    auto probe = file_read::open_read(*path);
    if (!probe) return base::fail(fmt::format("архив не открылся: {}", base::os_error(probe.error()).message));
    auto archive_info = file_read::info(*probe);
    if (!archive_info) return base::fail(fmt::format("архив не открылся: {}", base::os_error(archive_info.error()).message));
    int code = 0;
    ZipReader reader{zip_open(path->c_str(), ZIP_RDONLY, &code)};
    if (!reader.za) return base::fail(fmt::format("это не архив: {}", net::zip_error_text(code)));
    const fs::path parent = path->has_parent_path() ? path->parent_path() : fs::path(".");
    const std::string stem = path->has_filename() ? path->filename().stem().string() : std::string("project");
    const std::string shown = base::text::to_valid_utf8(path->filename().string());
    UnzipReport report;
    // Every entry is judged and its declared size summed before anything is
    // written, so an archive too big for the disk or shaped like a zip bomb
    // is refused at once.
    std::vector<UnzipStep> steps;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(reader.za, 0);
    const std::set<std::uint64_t> nul_named = entries_named_with_nul(*path);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // Asked before the name is fetched, because st.name is a C string and would end at the
        // NUL.
        if (nul_named.contains(index)) {
            ++report.skipped;
            continue;
        }
        zip_stat_t st;
        if (zip_stat_index(reader.za, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return base::fail(zip_strerror(reader.za));
        std::string name = st.name;
        if (unsafe_entry(reader.za, index, name)) {
            ++report.skipped;
            continue;
        }
        // Archives made on Windows may separate folders with a backslash.
        std::replace(name.begin(), name.end(), '\\', '/');
        const bool folder = name.ends_with('/');
        // Without a declared size the total would be too low and the check below would mean
        // nothing.
        if (!folder && !(st.valid & ZIP_STAT_SIZE)) {
            return base::fail(fmt::format("архив «{}»: у файла «{}» не указан размер", shown, base::text::to_valid_utf8(name)));
        }
        const std::uint64_t size = folder ? 0 : st.size;
        total += size;
        steps.push_back({index, std::move(name), folder, size});
    }
    // Comes before the folder is created, so a refusal leaves nothing on disk.
    if (auto fits = net::check_unpack_size(shown, total, archive_info->size, parent); !fits) {
        return std::unexpected(fits.error());
    }
    const fs::path dir = naming.free_folder_name(parent, stem);
    std::error_code ec;
    // Made here and nowhere else, so it is ours to remove when unpacking stops.
    if (!fs::create_directory(dir, ec)) return std::unexpected(base::os_error(ec ? ec.value() : EEXIST));
    report.dir = dir.string();
    // Ends the unpacking on a failed write: the half-filled folder goes, and the first error is
    // what the caller sees, even if the removal fails.
    auto stop = [&](base::Error error) -> base::Result<UnzipReport> {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        return std::unexpected(std::move(error));
    };
    for (const auto& step : steps) {
        const fs::path target = dir / step.name;
        if (step.folder) {
            fs::create_directories(target, ec);
            if (ec) return stop(base::os_error(ec.value()));
            continue;
        }
        if (auto written = unpack_entry(reader.za, step.index, target, step.size, shown, step.name); !written) {
            return stop(written.error());
        }
        ++report.files;
    }
    auto file = find_project_file(dir);
    // Projects are often packed inside one top folder, so a single visible subfolder is searched
    // as well, one level deep. Finding no project file is no error: the folder stays and `file` is
    // empty.
    if (!file) {
        if (auto sub = only_subfolder(dir)) file = find_project_file(*sub);
    }
    if (file) report.file = file->string();
    return report;
}

std::string distinct_entry_name(const std::string& name, std::set<std::string>& in_use) {
    // The insert is both test and claim: it fails exactly when the lower-cased name is already
    // held.
    if (in_use.insert(base::text::lowercase_full(name)).second) return name;
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = name.rfind('.');
    // A dot in a folder name or at the start of the file name is no extension: \"v1.2/take\"
    // becomes \"v1.2/take (2)\", and \"a/Take.wav\" becomes \"a/Take (2).wav\".
    if (dot == std::string::npos || dot <= start) dot = name.size();
    const std::string head = name.substr(0, dot);
    const std::string tail = name.substr(dot);
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = fmt::format("{} ({}){}", head, n, tail);
        if (in_use.insert(base::text::lowercase_full(candidate)).second) return candidate;
    }
}

std::optional<std::string> zip_entry_name(std::string_view rel) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs once more when `start` equals the size, which handles an empty last part; `end + 1`
    // then ends the loop. Leading separators give empty parts, so \"/Demo\\./a.wav\" becomes
    // \"Demo/a.wav\".
    while (start <= rel.size()) {
        std::size_t end = rel.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = rel.size();
        const std::string_view part = rel.substr(start, end - start);
        if (part == ".." || part.find(':') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    std::string name;
    for (const auto& part : parts) {
        if (!name.empty()) name += '/';
        name += part;
    }
    return name;
}

fs::path free_zip_name(const CollectNaming& naming, const fs::path& parent, std::string_view name) {
    const std::string base = naming.clean_file_name(name);
    // A \".part\" beside the name counts as taken, since another run may be writing it.
    auto free = [&](const std::string& file) {
        const fs::path candidate = parent / file;
        return !exists_followed(candidate) && !exists_followed(fs::path(candidate.string() + ".part"));
    };
    if (free(base + ".zip")) return parent / (base + ".zip");
    for (int n = 2; n <= 999; ++n) {
        const std::string file = fmt::format("{} ({}).zip", base, n);
        if (free(file)) return parent / file;
    }
    // This last name is not tested for being free; place_archive still cannot overwrite a file
    // with it.
    return parent / fmt::format("{} ({}).zip", base, file_io::process_id());
}

CollectZipReport collect_zip_start(const CollectNaming& naming, const std::optional<fs::path>& media,
                                   const CollectZipArgs& args, const CancelCheck& cancelled, const Emitter& emit) {
    // The pool is joined before the totals are taken, so progress counts its files too.
    const std::vector<ZipItem> items = items_with_pool(media, args);
    Run run;
    run.cancelled = cancelled;
    run.emit = emit;
    run.progress.job = args.job;
    run.progress.total = items.size();
    for (const auto& item : items) run.progress.total_bytes += source_size(item.src);
    // Tested before the text becomes a path for the system, which would cut it at the NUL and
    // write elsewhere.
    if (holds_nul(args.out)) {
        run.report.failed.push_back({args.out, base::os_error(EINVAL).message});
        return run.report;
    }
    return collect_zip_run(naming, args.out, items, args.docs, run);
}

// Only proposes a name and reserves nothing, so place_archive checks again when the archive is
// done.
std::string collect_free_zip(const CollectNaming& naming, const CollectFreeZipArgs& args) {
    return free_zip_name(naming, args.parent, args.name).string();
}

}  // namespace qn::files
