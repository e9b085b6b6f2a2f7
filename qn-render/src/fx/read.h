#pragma once
// Reading a texture back into memory, for occasional reads: each read makes
// its own buffer and waits for the device.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/gpu.h"

namespace qn::render {

// Texture-to-buffer copies need rows padded to a multiple of 256 bytes.
std::uint64_t padded_row(std::uint64_t row_bytes);
// The rows of a padded copy, packed tightly, first row first.
std::vector<std::uint8_t> unpad_rows(std::span<const std::byte> mapped, std::uint64_t row_bytes,
                                     std::uint64_t padded_row_bytes, std::uint32_t height);

// A read under way: the copy is submitted and the mapping requested.
class TextureRead {
public:
    TextureRead(const Gpu& gpu, const Texture& texture, std::uint32_t bytes_per_pixel);
    // Waits for the device and answers the pixels, rows without padding:
    // "poll: …", "receiving on a closed channel", "map: …" or "map range: …"
    // when that fails.
    Result<std::vector<std::uint8_t>> wait();

private:
    Device device_;
    Buffer buffer_;
    std::shared_ptr<std::optional<Result<void>>> mapped_;
    SubmissionIndex submission_ = 0;
    std::uint64_t row_ = 0;
    std::uint64_t padded_ = 0;
    std::uint32_t height_ = 0;
};

TextureRead read_texture(const Gpu& gpu, const Texture& texture, std::uint32_t bytes_per_pixel);
Result<std::vector<std::uint8_t>> read_texture_blocking(const Gpu& gpu, const Texture& texture,
                                                        std::uint32_t bytes_per_pixel);

}  // namespace qn::render
