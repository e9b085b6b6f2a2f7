#pragma once
// The Range header of a file request: parsing "bytes=" range sets and
// resolving them against the file's length.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qn::app {

// One resolved range, both ends inclusive.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t length() const { return last - first + 1; }
    bool operator==(const ByteRange&) const = default;
};

enum class RangeVerdict {
    whole,          // no usable Range header: answer the whole file
    partial,        // `ranges` holds one or more satisfiable ranges
    unsatisfiable,  // well formed, but nothing lies inside the file
};

struct RangeAnswer {
    RangeVerdict verdict = RangeVerdict::whole;
    std::vector<ByteRange> ranges;
};

// An open range ("500-") ends at most this many bytes after its start, so a
// media element's first request does not pull a whole film into memory.
inline constexpr std::uint64_t open_range_chunk = 8ull << 20;

// Resolves `header` (the Range value) for a file of `size` bytes. A header
// that is malformed or names another unit is ignored (`whole`). Every range is
// cut to `chunk` bytes at most; unsatisfiable members of a set are dropped.
RangeAnswer resolve_ranges(std::string_view header, std::uint64_t size,
                           std::uint64_t chunk = open_range_chunk);

}  // namespace qn::app
