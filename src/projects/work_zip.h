#pragma once
// The ZIP form of work files, built and read in memory with libzip. Every
// entry written is Deflate at level 6, dated 1980-01-01 00:00, a regular
// file with mode 0644, without extra fields or comments; the archive has no
// comment and no folder entries.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "projects/work_file.h"

namespace qn::projects {

// The entries of an archive: entries that cannot be opened (encrypted ones),
// folder entries and texts that are not UTF-8 are left out; a later entry of
// a name replaces an earlier one. "это не файл задачи: {libzip's text}" when
// the bytes are no archive. Nothing is inflated before the declared sizes
// pass the unpacking's ratio bound, and an entry holding more than it
// declares stops the reading; their texts name the archive as `shown`.
base::Result<Entries> zip_work_entries(std::string bytes, std::string_view shown);

// The archive of `entries`. The foreign entries of the archive `old` that
// `entries` lacks are carried over as stored (compressed data, checksum,
// time and attributes), never decompressed; `old` that is no archive adds
// nothing. Errors are libzip's own texts.
base::Result<std::string> zip_work_archive(const Entries& entries, const std::optional<std::string>& old);

// The text of the entry `name`, when the bytes are an archive holding a
// readable UTF-8 entry of that name within the same bounds.
std::optional<std::string> zip_entry_text(std::string bytes, std::string_view name);

}  // namespace qn::projects
