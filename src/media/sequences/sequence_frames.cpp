/*
 * Finds the files a sequence pattern stands for. sequence_affixes cuts the pattern around its
 * number field, and sequence_frames uses the two literal ends to pick matching entries from the
 * folder, then sorts them.
 */
#include "media/sequences/sequence_frames.h"

#include <algorithm>

#include "base/file_io.h"
#include "media/derived/derived_media.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

// The text with each "%%" read as "%".
std::string literal(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

}  // namespace

std::optional<SequenceAffixes> sequence_affixes(std::string_view pattern) {
    std::size_t field = 0;
    while (field < pattern.size()) {
        if (pattern[field] == '%') {
            // Stepping over both signs keeps the second from being taken for the field:
            // "50%%_%04d.png" stops at the third "%" and gives "50%_" and ".png".
            if (field + 1 < pattern.size() && pattern[field + 1] == '%') {
                field += 2;
                continue;
            }
            break;
        }
        ++field;
    }
    if (field >= pattern.size()) return std::nullopt;
    const auto d = pattern.find('d', field);
    if (d == std::string_view::npos) return std::nullopt;
    return SequenceAffixes{literal(pattern.substr(0, field)), literal(pattern.substr(d + 1))};
}

std::vector<fs::path> sequence_frames(const fs::path& dir, std::string_view pattern) {
    const auto affixes = sequence_affixes(pattern);
    if (!affixes) return {};
    auto listing = base::file_io::DirReader::open(dir);
    if (!listing) return {};
    std::vector<fs::path> frames;
    while (auto frame = next_sequence_frame(*listing, affixes->prefix, affixes->suffix)) {
        frames.push_back(std::move(*frame));
    }
    // Byte order agrees with number order while the digit counts are equal; "shot_10.png" comes
    // before "shot_9.png".
    std::stable_sort(frames.begin(), frames.end(),
                     [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return frames;
}

}  // namespace qn::media
