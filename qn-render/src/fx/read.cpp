/*
 * Copies a texture into a mappable buffer and hands its pixels back as tightly packed rows. The
 * constructor submits the copy and requests the mapping; wait() then polls for that submission,
 * checks the outcome left by the mapping callback and strips the row padding. The two halves share
 * the outcome through a shared pointer, so other work can be done between them.
 */
#include "fx/read.h"

#include <cstring>

namespace qn::render {

std::uint64_t padded_row(std::uint64_t row_bytes) {
    const std::uint64_t align = copy_bytes_per_row_alignment;
    // Rounds up by integer division: with an alignment of 256, 300 gives 555 / 256 = 2, so 512,
    // while 256 gives 511 / 256 = 1 and stays 256.
    return (row_bytes + align - 1) / align * align;
}

std::vector<std::uint8_t> unpad_rows(std::span<const std::byte> mapped, std::uint64_t row_bytes,
                                     std::uint64_t padded_row_bytes, std::uint32_t height) {
    std::vector<std::uint8_t> out(row_bytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Source and destination advance by different strides, and the padding is never copied.
        // `mapped` must reach at least to the end of the last row's pixels.
        std::memcpy(out.data() + y * row_bytes, mapped.data() + y * padded_row_bytes, row_bytes);
    }
    return out;
}

// Members are initialised in the order the class declares them, so row_ must stay declared before
// padded_, which is computed from it.
TextureRead::TextureRead(const Gpu& gpu, const Texture& texture, std::uint32_t bytes_per_pixel)
    : device_(gpu.device),
      mapped_(std::make_shared<std::optional<Result<void>>>()),
      row_(std::uint64_t{texture.width()} * bytes_per_pixel),
      padded_(padded_row(row_)),
      height_(texture.height()) {
    buffer_ = gpu.device.create_buffer(
        BufferDesc{"qn-read", padded_ * height_, BufferUsage::MAP_READ | BufferUsage::COPY_DST});
    CommandEncoder encoder = gpu.device.create_command_encoder();
    encoder.copy_texture_to_buffer(TexelCopyTexture{texture, 0, 0},
                                   TexelCopyBuffer{buffer_, 0, static_cast<std::uint32_t>(padded_), height_},
                                   Extent{texture.width(), texture.height()});
    gpu.queue.submit({encoder.finish()});
    // The callback holds its own share of the outcome and not `this`, so it stays valid when the
    // TextureRead is moved or destroyed before it runs.
    buffer_.map_async(0, buffer_.size(), [mapped = mapped_](Result<void> outcome) { *mapped = std::move(outcome); });
    // Read right after the submit, so that the index is the copy's own and not that of later work.
    submission_ = gpu.queue.last_submission();
}

Result<std::vector<std::uint8_t>> TextureRead::wait() {
    // The buffer goes on every way out.
    const Buffer buffer = std::exchange(buffer_, Buffer{});
    // An earlier wait() has already taken the buffer, so a second call ends here: one read gives
    // its pixels once.
    if (!buffer) return fail("receiving on a closed channel");
    if (auto polled = device_.poll(Poll::wait_for(submission_)); !polled) return fail("poll: " + polled.error());
    // The outer optional is empty until the callback has run; the Result inside it then tells
    // whether the mapping worked.
    if (!mapped_->has_value()) return fail("receiving on a closed channel");
    if (!**mapped_) return fail("map: " + (*mapped_)->error());
    auto view = buffer.mapped_range(0, buffer.size());
    if (!view) return fail("map range: " + view.error());
    // The rows are copied out before unmap(), after which the mapped view may no longer be read.
    auto pixels = unpad_rows(*view, row_, padded_, height_);
    buffer.unmap();
    return pixels;
}

TextureRead read_texture(const Gpu& gpu, const Texture& texture, std::uint32_t bytes_per_pixel) {
    return TextureRead(gpu, texture, bytes_per_pixel);
}

Result<std::vector<std::uint8_t>> read_texture_blocking(const Gpu& gpu, const Texture& texture,
                                                        std::uint32_t bytes_per_pixel) {
    return read_texture(gpu, texture, bytes_per_pixel).wait();
}

}  // namespace qn::render
