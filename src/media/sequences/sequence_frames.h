#pragma once
// The frame files of an image sequence given as a folder and a printf-style
// pattern with one number field, such as shot_%04d.png.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::media {

// The literal text before the number field and after its "d". "%%" stands
// for one "%", as ffmpeg's image reader reads it, so the field is the first
// "%" not doubled; none without a field or without a "d" after it.
struct SequenceAffixes {
    std::string prefix;
    std::string suffix;
    bool operator==(const SequenceAffixes&) const = default;
};
std::optional<SequenceAffixes> sequence_affixes(std::string_view pattern);

// The entries of `dir` whose names are the prefix, ASCII digits of any
// count and the suffix (letter case counts; folders count too), as full
// paths sorted by name bytes. Never fails: a bad pattern or an unreadable
// folder lists nothing.
std::vector<std::filesystem::path> sequence_frames(const std::filesystem::path& dir, std::string_view pattern);

}  // namespace qn::media
