#pragma once
// A file that only its first writer makes: the bytes go to an own-named
// temporary file in the same folder, are synced, and the file is then linked
// to its final name, which fails when that name is taken. So of two writers,
// also two threads at once, exactly one wins, and a reader never finds the
// final name holding a torn file. The temporary name is removed either way.
//
// The signal form does the same with async-signal-safe calls only (open,
// write, fsync, link, unlink, clock_gettime), for a fatal-signal handler.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qn::base::first_file {

enum class Outcome { written, taken, failed };

Outcome write_first(const std::filesystem::path& target, std::string_view bytes);

// Async-signal-safe. `folder` and `target` are NUL-terminated paths, the
// target inside the folder.
Outcome write_first_in_signal(const char* folder, const char* target, const char* bytes, std::size_t size) noexcept;

// Async-signal-safe: whole seconds since 1970 on the system clock, 0 before it.
std::int64_t unix_seconds_in_signal() noexcept;

// Async-signal-safe: the decimal digits of `value` into `out` (room for 21
// characters); the number of characters written.
std::size_t format_decimal(std::int64_t value, char* out) noexcept;

}  // namespace qn::base::first_file
