/*
 * Compares two files by cheap tests first: both must open, be regular files and report the same
 * size before any content is read. The contents are then read in lockstep through read_full, which
 * hides short reads, so each comparison covers the same offsets in both. The reported sizes only
 * save work; the end is found by reading, so a file that changes length meanwhile is judged by the
 * bytes it yields.
 */
#include "files/same_content.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/file_read.h"

namespace qn::files {

namespace fs = std::filesystem;
namespace file_read = base::file_read;

namespace {

constexpr std::size_t kPiece = 1u << 20;

// Fills `into` from `fd` unless the file ends first; the bytes read.
std::expected<std::size_t, int> read_full(const base::Fd& fd, std::span<std::uint8_t> into) {
    std::size_t got = 0;
    while (got < into.size()) {
        auto n = file_read::read_some(fd, into.subspan(got));
        if (!n) return n;
        if (*n == 0) break;
        got += *n;
    }
    return got;
}

}  // namespace

bool same_content(const fs::path& a, const fs::path& b) {
    auto first = file_read::open_read(a);
    auto second = file_read::open_read(b);
    if (!first || !second) return false;
    auto first_info = file_read::info(*first);
    auto second_info = file_read::info(*second);
    if (!first_info || !second_info) return false;
    if (first_info->kind != file_read::FileKind::regular || second_info->kind != file_read::FileKind::regular) return false;
    if (first_info->size != second_info->size) return false;
    std::vector<std::uint8_t> left(kPiece);
    std::vector<std::uint8_t> right(kPiece);
    for (;;) {
        auto n = read_full(*first, left);
        if (!n) return false;
        auto m = read_full(*second, std::span(right).first(*n));
        if (!m || *m != *n) return false;
        if (!std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(*n), right.begin())) return false;
        // A short piece means the first file has ended. Two files of exactly 1 MiB fill one round,
        // then get here in a second with *n == 0.
        if (*n < kPiece) {
            // Both at their end: the second file holds nothing more.
            auto rest = file_read::read_some(*second, std::span(right).first(1));
            return rest && *rest == 0;
        }
    }
}

}  // namespace qn::files
