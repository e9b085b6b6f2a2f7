#pragma once
// `image_color_profile`: whether a PNG, JPEG or WebP file carries colour
// information a plain sRGB reading of its pixels would ignore (an embedded
// ICC profile; in a PNG also gamma or chromaticity before any sRGB chunk).
// Decided from the headers alone: every chunk and segment body is skipped
// by a seek, and a PNG stops at its first IDAT, a JPEG at its first scan.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>

#include "base/fd.h"
#include "base/fields.h"

namespace qn::files {

// Forward reads through one 8 KiB buffer, with seeks relative to the
// position; a seek never reads.
class ProbeReader {
public:
    static constexpr std::size_t kBufferSize = 8192;

    explicit ProbeReader(const base::Fd& fd) : fd_(fd) {}
    // Exactly out.size() bytes; false at the end of the file or on a read error.
    bool read_exact(std::span<std::uint8_t> out);
    // False when the position would fall before the start of the file.
    bool seek_relative(std::int64_t delta);
    // Back to the first byte, the buffer dropped.
    void rewind();

private:
    const base::Fd& fd_;
    std::uint64_t position_ = 0;
    std::uint64_t buffer_start_ = 0;
    std::size_t buffer_length_ = 0;
    std::array<std::uint8_t, kBufferSize> buffer_{};
};

// A probe's answer: a read failure (end of file before the probe could
// decide, a read error, a seek before the start) counts as no at the command.
enum class Probe { yes, no, failed };

// Each starts at the first byte of the file.
Probe png_has_icc(ProbeReader& reader);
Probe jpeg_has_icc(ProbeReader& reader);
Probe webp_has_icc(ProbeReader& reader);

struct ImageColorProfileArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &ImageColorProfileArgs::path)};
};

// `image_color_profile` — task. Never fails: a file that cannot be opened,
// is not a regular file, is too short or is of another format answers false.
bool image_color_profile(const ImageColorProfileArgs& args);

}  // namespace qn::files
