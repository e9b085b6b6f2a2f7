/*
 * Reads a ZIP archive from a string and builds another in memory, both through libzip. The builder
 * goes one way: start() opens an empty archive over a growing buffer, add() and add_stored()
 * register entries, and finish() closes the archive and copies the bytes out. libzip reads the
 * entry data and writes the buffer only at that close, so whatever an entry was added from has to
 * live until then.
 */
#include "net/memory_zip.h"

#include <zip.h>

#include <cerrno>
#include <utility>

#include "net/unpack.h"

namespace qn::net {

namespace {

constexpr zip_uint32_t kDeflateLevel = 6;
// Packed DOS date: years since 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4.
// 0x0021 is therefore year 0, month 1, day 1.
constexpr zip_uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
constexpr zip_uint16_t kDosMidnight = 0;
constexpr zip_uint32_t kRegularFile0644 = 0100644;
// The smallest archive: an end-of-central-directory record with no entries.
constexpr std::string_view kEmptyArchive{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

std::unexpected<base::Error> fail_with(zip_error_t* error) {
    // Copied before zip_error_fini, which frees the message text that belongs to the error object.
    std::string text = error_text(error);
    zip_error_fini(error);
    return base::fail(std::move(text));
}

}  // namespace

std::string zip_archive_error(zip* za) { return error_text(zip_get_error(za)); }

void ZipInMemory::Discard::operator()(zip* za) const { zip_discard(za); }

base::Result<ZipInMemory> ZipInMemory::open(std::string bytes) {
    ZipInMemory out;
    // The string sits on the heap so that its data keeps its address when the ZipInMemory is
    // moved. libzip holds a plain pointer into it, and a short string stored inline would move
    // with the object.
    out.bytes_ = std::make_unique<std::string>(std::move(bytes));
    if (out.bytes_->size() < kEmptyArchive.size()) return base::fail(zip_error_text(ZIP_ER_NOZIP));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(out.bytes_->data(), out.bytes_->size(), 0, &error);
    if (source == nullptr) return fail_with(&error);
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (za == nullptr) {
        // zip_open_from_source takes over the source only when it succeeds, so after a failure it
        // still has to be freed here.
        zip_source_free(source);
        return fail_with(&error);
    }
    zip_error_fini(&error);
    out.za_.reset(za);
    return out;
}

void ZipBuilder::SourceFree::operator()(zip_source* source) const { zip_source_free(source); }
void ZipBuilder::Discard::operator()(zip* za) const { zip_discard(za); }

ZipBuilder::~ZipBuilder() = default;

base::Result<ZipBuilder> ZipBuilder::start() {
    zip_error_t error;
    zip_error_init(&error);
    ZipBuilder out;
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

base::Result<void> ZipBuilder::add(const std::string& name, std::string_view bytes) {
    // A NUL would cut the stored name short.
    if (name.find('\0') != std::string::npos) return std::unexpected(base::os_error(EINVAL));
    // libzip keeps this pointer without copying, and the 0 tells it not to free the data. The
    // source itself passes to the archive only once zip_file_add succeeds.
    zip_source_t* data = zip_source_buffer(za(), bytes.data(), bytes.size(), 0);
    if (data == nullptr) return base::fail(zip_archive_error(za()));
    const zip_int64_t index = zip_file_add(za(), name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(data);
        return base::fail(zip_archive_error(za()));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // The Unix mode belongs in the upper 16 bits of the external attributes: 0100644 is 0x81A4,
    // which becomes 0x81A40000.
    if (zip_set_file_compression(za(), at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(za(), at, kDosMidnight, kDosDate1980, 0) != 0 ||
        zip_file_set_external_attributes(za(), at, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) != 0) {
        return base::fail(zip_archive_error(za()));
    }
    ++count_;
    return {};
}

base::Result<void> ZipBuilder::add_stored(zip* old, std::uint64_t index, const struct zip_stat& st) {
    // start 0 and length -1: the compressed data itself, not decompressed.
    zip_source_t* data = zip_source_zip(za(), old, index, 0, 0, -1);
    if (data == nullptr) return {};
    const zip_int64_t added = zip_file_add(za(), st.name, data, ZIP_FL_ENC_UTF_8);
    if (added < 0) {
        zip_source_free(data);
        return base::fail(zip_archive_error(za()));
    }
    const auto at = static_cast<zip_uint64_t>(added);
    zip_uint8_t opsys = ZIP_OPSYS_DEFAULT;
    zip_uint32_t attributes = 0;
    // st.mtime means nothing unless ZIP_STAT_MTIME is set in st.valid, so the time is carried over
    // only then.
    if (zip_file_get_external_attributes(old, index, 0, &opsys, &attributes) != 0 ||
        zip_file_set_external_attributes(za(), at, 0, opsys, attributes) != 0 ||
        ((st.valid & ZIP_STAT_MTIME) != 0 && zip_file_set_mtime(za(), at, st.mtime, 0) != 0)) {
        return base::fail(zip_archive_error(za()));
    }
    ++count_;
    return {};
}

base::Result<std::string> ZipBuilder::finish() {
    // libzip writes nothing at all for an archive without entries.
    if (count_ == 0) return std::string(kEmptyArchive);
    // A failed zip_close leaves the archive open, so za_ must still own it and its error can be
    // read.
    if (zip_close(za_.get()) != 0) return base::fail(zip_archive_error(za_.get()));
    (void)za_.release();  // closed and freed by zip_close
    zip_source_t* buffer = buffer_.get();
    zip_stat_t st;
    zip_stat_init(&st);
    // The buffer is still there only through the extra reference taken in start(); zip_close has
    // dropped the archive's own.
    if (zip_source_stat(buffer, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(buffer) != 0) {
        return base::fail(error_text(zip_source_error(buffer)));
    }
    std::string out(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return base::fail(error_text(zip_source_error(buffer)));
    return out;
}

}  // namespace qn::net
