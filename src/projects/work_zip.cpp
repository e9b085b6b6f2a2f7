#include "projects/work_zip.h"

#include <zip.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "base/text.h"
#include "net/unpack.h"

namespace qn::projects {

namespace {

constexpr zip_uint32_t kDeflateLevel = 6;
constexpr zip_uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
constexpr zip_uint16_t kDosMidnight = 0;
constexpr zip_uint32_t kRegularFile0644 = 0100644;
// The smallest archive: an end-of-central-directory record with no entries.
constexpr std::string_view kEmptyArchive{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

std::string code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return text;
}

std::string archive_error(zip_t* za) { return error_text(zip_get_error(za)); }

struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, SourceFree>;

// An archive read from bytes it keeps alive itself.
struct OpenArchive {
    std::unique_ptr<std::string> bytes;
    ZipHandle za;
};

base::Result<OpenArchive> open_archive(std::string bytes) {
    OpenArchive out{std::make_unique<std::string>(std::move(bytes)), nullptr};
    // libzip takes a zero-length file for an empty archive; here it is none.
    if (out.bytes->size() < kEmptyArchive.size()) return base::fail(code_text(ZIP_ER_NOZIP));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(out.bytes->data(), out.bytes->size(), 0, &error);
    if (source == nullptr) {
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return base::fail(std::move(text));
    }
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (za == nullptr) {
        zip_source_free(source);
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return base::fail(std::move(text));
    }
    zip_error_fini(&error);
    out.za.reset(za);
    return out;
}

bool is_folder_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

// The whole text of entry `index`, at most its `declared` size; none when it
// cannot be opened or read, or is not UTF-8. An entry that holds more than
// it declares stops the reading of the archive.
base::Result<std::optional<std::string>> entry_text(zip_t* za, zip_uint64_t index, std::uint64_t declared,
                                                    std::string_view archive, std::string_view member) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(za, index, 0), &zip_fclose);
    if (!entry) return std::nullopt;
    std::string text;
    const auto read = net::read_zip_entry(entry.get(), declared, archive, member, [&](std::string_view chunk) {
        text.append(chunk);
        return 0;
    });
    if (!read && read.error().longer) return std::unexpected(read.error().error);
    if (!read || !base::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// The stat of a usable file entry: not a folder, with a name.
std::optional<zip_stat_t> file_entry(zip_t* za, zip_uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0 || st.name == nullptr) {
        return std::nullopt;
    }
    if (is_folder_name(st.name)) return std::nullopt;
    return st;
}

// The archive being built, in a buffer source that outlives zip_close.
class ArchiveBuilder {
public:
    static base::Result<ArchiveBuilder> start() {
        zip_error_t error;
        zip_error_init(&error);
        ArchiveBuilder out;
        out.buffer_.reset(zip_source_buffer_create(nullptr, 0, 0, &error));
        if (!out.buffer_) return fail_with(&error);
        zip_t* za = zip_open_from_source(out.buffer_.get(), ZIP_TRUNCATE, &error);
        if (za == nullptr) return fail_with(&error);
        zip_error_fini(&error);
        // The archive now owns the source; a second reference keeps the
        // written bytes readable after zip_close.
        zip_source_keep(out.buffer_.get());
        out.za_.reset(za);
        return out;
    }

    zip_t* za() const { return za_.get(); }

    // A new text entry; `text` must live until finish().
    base::Result<void> add_text(const std::string& name, const std::string& text) {
        // A NUL would cut the stored name short.
        if (name.find('\0') != std::string::npos) return std::unexpected(base::os_error(EINVAL));
        zip_source_t* data = zip_source_buffer(za(), text.data(), text.size(), 0);
        if (data == nullptr) return base::fail(archive_error(za()));
        const zip_int64_t index = zip_file_add(za(), name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            return base::fail(archive_error(za()));
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(za(), at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
            zip_file_set_dostime(za(), at, kDosMidnight, kDosDate1980, 0) != 0 ||
            zip_file_set_external_attributes(za(), at, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) != 0) {
            return base::fail(archive_error(za()));
        }
        ++count_;
        return {};
    }

    // Entry `index` of `old` as it is stored there.
    base::Result<void> add_stored(zip_t* old, zip_uint64_t index, const zip_stat_t& st) {
        // start 0 and length -1: the compressed data itself, not decompressed.
        zip_source_t* data = zip_source_zip(za(), old, index, 0, 0, -1);
        if (data == nullptr) return {};  // cannot be opened in raw form: left out
        const zip_int64_t added = zip_file_add(za(), st.name, data, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(data);
            return base::fail(archive_error(za()));
        }
        const auto at = static_cast<zip_uint64_t>(added);
        zip_uint8_t opsys = ZIP_OPSYS_DEFAULT;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(old, index, 0, &opsys, &attributes) != 0 ||
            zip_file_set_external_attributes(za(), at, 0, opsys, attributes) != 0 ||
            ((st.valid & ZIP_STAT_MTIME) != 0 && zip_file_set_mtime(za(), at, st.mtime, 0) != 0)) {
            return base::fail(archive_error(za()));
        }
        ++count_;
        return {};
    }

    base::Result<std::string> finish() {
        // libzip writes nothing at all for an archive without entries.
        if (count_ == 0) return std::string(kEmptyArchive);
        if (zip_close(za_.get()) != 0) return base::fail(archive_error(za_.get()));
        (void)za_.release();  // closed and freed by zip_close
        zip_source_t* buffer = buffer_.get();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(buffer, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(buffer) != 0) {
            return base::fail(error_text(zip_source_error(buffer)));
        }
        std::string out(static_cast<std::size_t>(st.size), '\0');
        const zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
        zip_source_close(buffer);
        if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return base::fail(error_text(zip_source_error(buffer)));
        return out;
    }

private:
    static std::unexpected<base::Error> fail_with(zip_error_t* error) {
        std::string text = error_text(error);
        zip_error_fini(error);
        return base::fail(std::move(text));
    }

    // Declared first, so that the archive (which holds a reference) goes first.
    SourceHandle buffer_;
    ZipHandle za_;
    std::size_t count_ = 0;
};

}  // namespace

base::Result<Entries> zip_work_entries(std::string bytes, std::string_view shown) {
    const std::uint64_t packed = bytes.size();
    auto archive = open_archive(std::move(bytes));
    if (!archive) return base::fail("это не файл задачи: " + archive.error().message);
    zip_t* za = archive->za.get();
    struct Chosen {
        zip_uint64_t index;
        std::string name;
        std::uint64_t size;
    };
    std::vector<Chosen> chosen;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        auto st = file_entry(za, index);
        if (!st || !base::text::is_valid_utf8(st->name)) continue;
        auto size = net::declared_zip_size(za, index, shown, st->name);
        if (!size) return std::unexpected(std::move(size.error()));
        total += *size;
        chosen.push_back({index, st->name, *size});
    }
    // The declared sizes are judged before any entry is inflated into memory.
    if (auto ratio = net::check_unpack_ratio(shown, total, packed); !ratio) return std::unexpected(ratio.error());
    Entries out;
    for (const Chosen& entry : chosen) {
        auto text = entry_text(za, entry.index, entry.size, shown, entry.name);
        if (!text) return std::unexpected(std::move(text.error()));
        if (*text) out.insert_or_assign(entry.name, std::move(**text));
    }
    return out;
}

base::Result<std::string> zip_work_archive(const Entries& entries, const std::optional<std::string>& old) {
    auto builder = ArchiveBuilder::start();
    if (!builder) return std::unexpected(std::move(builder.error()));
    for (const auto& [name, text] : entries) {
        if (auto added = builder->add_text(name, text); !added) return std::unexpected(std::move(added.error()));
    }
    // Kept open until the new archive is finished: its data is read then.
    std::optional<OpenArchive> previous;
    if (old) {
        if (auto opened = open_archive(*old)) previous = std::move(*opened);
    }
    if (previous) {
        zip_t* from = previous->za.get();
        const zip_int64_t count = zip_get_num_entries(from, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            auto st = file_entry(from, index);
            if (!st || !is_foreign_entry(st->name) || entries.contains(st->name)) continue;
            if (auto added = builder->add_stored(from, index, *st); !added) {
                return std::unexpected(std::move(added.error()));
            }
        }
    }
    return builder->finish();
}

std::optional<std::string> zip_entry_text(std::string bytes, std::string_view name) {
    const std::uint64_t packed = bytes.size();
    auto archive = open_archive(std::move(bytes));
    if (!archive) return std::nullopt;
    zip_t* za = archive->za.get();
    const zip_int64_t found = zip_name_locate(za, std::string(name).c_str(), 0);
    if (found < 0) return std::nullopt;
    const auto index = static_cast<zip_uint64_t>(found);
    auto st = file_entry(za, index);
    if (!st) return std::nullopt;
    auto size = net::declared_zip_size(za, index, name, name);
    if (!size || !net::check_unpack_ratio(name, *size, packed)) return std::nullopt;
    auto text = entry_text(za, index, *size, name, name);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace qn::projects
