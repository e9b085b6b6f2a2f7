#pragma once
// ZIP archives held in memory, with libzip: one read from bytes it keeps
// alive, and one built entry by entry into a buffer. Every entry the builder
// writes is Deflate at level 6, dated 1980-01-01 00:00, a regular file with
// mode 0644 and a UTF-8 name, without extra fields or comments; the archive
// has no comment and no folder entries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

struct zip;
struct zip_source;
struct zip_stat;

namespace qn::net {

// The text of the archive's last error.
std::string zip_archive_error(zip* za);

class ZipInMemory {
public:
    // libzip's text when the bytes are no archive; fewer bytes than the
    // smallest archive count as none (libzip would take them for an empty one).
    static base::Result<ZipInMemory> open(std::string bytes);
    zip* handle() const { return za_.get(); }
    std::uint64_t packed_size() const { return bytes_->size(); }

private:
    struct Discard {
        void operator()(zip* za) const;
    };
    std::unique_ptr<std::string> bytes_;
    std::unique_ptr<zip, Discard> za_;
};

class ZipBuilder {
public:
    static base::Result<ZipBuilder> start();
    ZipBuilder(ZipBuilder&&) noexcept = default;
    ZipBuilder& operator=(ZipBuilder&&) noexcept = default;
    ~ZipBuilder();

    // A new entry holding `bytes`, which must live until finish().
    base::Result<void> add(const std::string& name, std::string_view bytes);
    // Entry `index` of the open archive `old` as it is stored there
    // (compressed data, checksum, time and attributes), never decompressed;
    // `old` must stay open until finish(). An entry that cannot be opened in
    // raw form is left out.
    base::Result<void> add_stored(zip* old, std::uint64_t index, const struct zip_stat& st);
    // The archive's bytes; libzip's text when it cannot be written.
    base::Result<std::string> finish();

private:
    ZipBuilder() = default;
    zip* za() const { return za_.get(); }
    struct SourceFree {
        void operator()(zip_source* source) const;
    };
    struct Discard {
        void operator()(zip* za) const;
    };
    // Declared first, so that the archive (which holds a reference) goes first.
    std::unique_ptr<zip_source, SourceFree> buffer_;
    std::unique_ptr<zip, Discard> za_;
    std::size_t count_ = 0;
};

}  // namespace qn::net
