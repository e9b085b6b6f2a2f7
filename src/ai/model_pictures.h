#pragma once
// Pictures attached to a chat go to the model as Base64 data: only PNG,
// JPEG, GIF and WebP go at all, a picture larger than the size limit is
// reduced with a box filter and encoded again, and the Base64 of recent
// conversions is kept so that later turns of the chat do not convert again.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qn::ai {

// Accepted: the content's MIME type; refused: the format's name for the
// user's sentence ("BMP", "TIFF", "PSD", "HEIC", "SVG", "незнакомый формат").
struct ImageSniff {
    std::string mime;
    std::string refused;
    bool accepted() const { return !mime.empty(); }
};

// Judged by the first bytes alone.
ImageSniff sniff_image_format(std::string_view bytes);

struct ModelPicture {
    std::string mime;
    std::string bytes;
};

// The picture as it goes: unchanged when its longer side is within `limit`
// or it cannot be decoded or encoded; otherwise reduced so that the longer
// side is `limit`, as JPEG of quality 85 without alpha or PNG with it.
// Never fails. Blocking (decoding), and safe on any number of threads.
ModelPicture image_for_model(std::string sniffed_mime, std::string bytes, std::uint32_t limit);

// "path|size|modified ms|limit": a file changed on disk, or the same file
// under the other limit, gets another key. A time before 1970 counts as 0.
std::string image_cache_key(std::string_view path, std::uint64_t size, std::int64_t modified_ms,
                            std::uint32_t limit);

inline constexpr std::uint64_t kImageCacheBudget = std::uint64_t{64} << 20;

struct CachedPicture {
    std::string mime;
    std::string b64;
};

// Converted pictures by key, oldest first, at most `budget` bytes of Base64
// in all: the oldest go first when a new one passes the budget, and a hit
// does not make an entry younger. The lock is held for one lookup or one
// insert only, never while a picture is converted.
class ImageCache {
public:
    explicit ImageCache(std::uint64_t budget = kImageCacheBudget) : budget_(budget) {}
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    std::optional<CachedPicture> get(std::string_view key) const;
    // Nothing changes when the key is already there.
    void put(std::string key, std::string mime, std::string b64);
    // The Base64 bytes held.
    std::uint64_t total() const;

private:
    struct Entry {
        std::string key;
        CachedPicture picture;
    };
    std::uint64_t budget_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::uint64_t total_ = 0;
};

// The one cache of the process.
ImageCache& image_cache();

}  // namespace qn::ai
