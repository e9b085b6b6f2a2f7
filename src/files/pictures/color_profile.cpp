/*
 * Decides from an image's headers whether its colours need more than a plain sRGB reading.
 * image_color_profile opens the file, reads four bytes to choose a format, rewinds, and hands the
 * reader to the matching probe, which checks the start again and walks the chunks or segments. The
 * reader's position is the state they share: each read or seek moves it, so a probe must account
 * for every byte it passes. A failed probe and a plain no both come out as false.
 */
#include "files/pictures/color_profile.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/file_read.h"
#include "files/path_args.h"

namespace qn::files {

namespace file_read = base::file_read;

// Copies piecewise across buffer refills. With bytes 0 to 8191 buffered and the position at 8190,
// a request for 8 bytes takes 2, refills from 8192 and takes the other 6. On failure the position
// may already have moved and part of the output may be filled.
bool ProbeReader::read_exact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const bool buffered = position_ >= buffer_start_ && position_ < buffer_start_ + buffer_length_;
        if (!buffered) {
            auto got = file_read::read_some_at(fd_, buffer_, position_);
            // Zero bytes means the end of the file; without this test the loop would never finish.
            if (!got || *got == 0) return false;
            buffer_start_ = position_;
            buffer_length_ = *got;
        }
        const auto offset = static_cast<std::size_t>(position_ - buffer_start_);
        const std::size_t take = std::min(out.size(), buffer_length_ - offset);
        std::memcpy(out.data(), buffer_.data() + offset, take);
        out = out.subspan(take);
        position_ += take;
    }
    return true;
}

// Seeking past the end succeeds, and the next read_exact reports it. The buffer is left alone,
// because read_exact checks whether the new position still lies inside it.
bool ProbeReader::seek_relative(std::int64_t delta) {
    if (delta < 0 && static_cast<std::uint64_t>(-delta) > position_) return false;
    // A negative delta wraps when cast, and the unsigned sum wraps back: position 10 with delta -2
    // gives 8.
    position_ += static_cast<std::uint64_t>(delta);
    return true;
}

void ProbeReader::rewind() {
    position_ = 0;
    buffer_length_ = 0;
}

namespace {

template <std::size_t N>
bool read_into(ProbeReader& reader, std::array<std::uint8_t, N>& out) {
    return reader.read_exact(out);
}

template <std::size_t N>
bool holds(const std::array<std::uint8_t, N>& bytes, std::size_t at, std::string_view text) {
    return at + text.size() <= N && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Most significant byte first: 0x01 0x02 gives 258. The result holds at most 4 bytes; a larger
// count would push the first ones out.
std::uint32_t big_endian(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

}  // namespace

Probe png_has_icc(ProbeReader& reader) {
    std::array<std::uint8_t, 8> signature{};
    if (!read_into(reader, signature) || !holds(signature, 0, kPngSignature)) return Probe::no;
    bool gamma = false;
    bool chromaticity = false;
    // The answer when the walk ends without an iCCP or sRGB chunk. Gamma and chromaticity are only
    // remembered until then, since a later sRGB chunk overrules them.
    const auto marks = [&] { return gamma || chromaticity ? Probe::yes : Probe::no; };
    for (;;) {
        std::array<std::uint8_t, 8> header{};
        // A file that ends between chunks is judged by what was seen so far, not reported as
        // failed.
        if (!read_into(reader, header)) return marks();
        const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
        if (type == "iCCP") return Probe::yes;
        if (type == "sRGB") return Probe::no;
        if (type == "IDAT" || type == "IEND") return marks();
        if (type == "cHRM") chromaticity = true;
        if (type == "gAMA") gamma = true;
        // The chunk's data and its CRC.
        if (!reader.seek_relative(std::int64_t{big_endian(header.data(), 4)} + 4)) return Probe::failed;
    }
}

Probe jpeg_has_icc(ProbeReader& reader) {
    std::array<std::uint8_t, 2> start{};
    if (!read_into(reader, start) || start[0] != 0xFF || start[1] != 0xD8) return Probe::no;
    for (;;) {
        std::array<std::uint8_t, 2> marker{};
        if (!read_into(reader, marker) || marker[0] != 0xFF) return Probe::no;
        const std::uint8_t code = marker[1];
        if (code == 0xD9 || code == 0xDA) return Probe::no;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length follows
        std::array<std::uint8_t, 2> length_bytes{};
        if (!read_into(reader, length_bytes)) return Probe::failed;
        // The length counts its own two bytes; one below 2 steps back.
        const std::int64_t length = big_endian(length_bytes.data(), 2);
        // A length of 0 steps back onto the length bytes themselves. They are then read as a
        // marker, do not start with 0xFF, and end the walk with no, so a bad length cannot loop.
        std::int64_t skip = length - 2;
        // 14 is the 2 length bytes plus the 12-byte identifier; a shorter segment cannot hold it.
        // With length 3144 and another identifier, 3130 bytes are left to skip.
        if (code == 0xE2 && length >= 14) {
            std::array<std::uint8_t, 12> identifier{};
            if (!read_into(reader, identifier)) return Probe::failed;
            // The explicit 12 keeps the closing NUL in the comparison; a view built from the
            // literal alone would stop before it.
            if (holds(identifier, 0, std::string_view("ICC_PROFILE\0", 12))) return Probe::yes;
            skip = length - 14;
        }
        if (!reader.seek_relative(skip)) return Probe::failed;
    }
}

Probe webp_has_icc(ProbeReader& reader) {
    std::array<std::uint8_t, 21> header{};
    if (!read_into(reader, header)) return Probe::failed;
    // In an extended WebP the 12-byte RIFF header and the 8-byte chunk header come first, so byte
    // 20 holds the VP8X flags, where 0x20 marks an ICC profile. The flag counts only if the three
    // tags match too.
    const bool icc_flag = (header[20] & 0x20) != 0;
    return holds(header, 0, "RIFF") && holds(header, 8, "WEBP") && holds(header, 12, "VP8X") && icc_flag ? Probe::yes
                                                                                                      : Probe::no;
}

bool image_color_profile(const ImageColorProfileArgs& args) {
    if (holds_nul(args.path)) return false;
    // Only regular files: opening a FIFO would wait for a writer.
    auto named = file_read::path_info(args.path);
    if (!named || named->kind != file_read::FileKind::regular) return false;
    auto fd = file_read::open_read(args.path);
    if (!fd) return false;
    // Asked again of the open file, because the path may have come to name something else since
    // the first look.
    auto opened = file_read::info(*fd);
    if (!opened || opened->kind != file_read::FileKind::regular) return false;

    ProbeReader reader(*fd);
    std::array<std::uint8_t, 4> first{};
    if (!read_into(reader, first)) return false;
    // The probes expect the first byte of the file, so the four bytes just read have to be given
    // back.
    reader.rewind();
    Probe answer = Probe::no;
    if (holds(first, 0, "RIFF")) {
        answer = webp_has_icc(reader);
    } else if (holds(first, 0, kPngSignature.substr(0, 4))) {
        answer = png_has_icc(reader);
    } else if (first[0] == 0xFF && first[1] == 0xD8) {
        answer = jpeg_has_icc(reader);
    }
    return answer == Probe::yes;
}

}  // namespace qn::files
