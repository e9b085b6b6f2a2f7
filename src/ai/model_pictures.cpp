/*
 * Judges by the leading bytes whether a picture may go to the model, shrinks one that is too
 * large, and keeps finished Base64 in a size-bounded cache. The conversion opens the bytes through
 * libvips, brings them into a layout the reducer reads, averages boxes of source pixels into 8-bit
 * output and encodes that. A failing step yields null or nullopt with the vips error cleared, and
 * the conversion then hands back its input unchanged. The conversion never touches the cache:
 * looking up a key and storing the result are separate calls.
 */
#include "ai/model_pictures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <fmt/core.h>

#include "base/text.h"
#include "platform/vips_library.h"

namespace qn::ai {

namespace {

// The size is compared first because substr throws when the offset lies past the end.
bool bytes_at(std::string_view bytes, std::size_t offset, std::string_view sought) {
    return bytes.size() >= offset + sought.size() && bytes.substr(offset, sought.size()) == sought;
}

// Drops one reference, not necessarily the image: a vips operation's output holds its own
// reference to its input, so a step's source can be released as soon as the step returns.
struct ImageUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using ImagePtr = std::unique_ptr<VipsImage, ImageUnref>;

struct RegionUnref {
    void operator()(VipsRegion* region) const { g_object_unref(region); }
};

// A vips step's output, or none (the vips error cleared).
ImagePtr vips_took(const platform::VipsCalls& vips, int failed, VipsImage* out) {
    // libvips appends to a shared error buffer, so a failure swallowed here must also empty it.
    if (failed != 0 || out == nullptr) {
        vips.error_clear();
        return nullptr;
    }
    return ImagePtr(out);
}

// The decoded picture in a layout the reduction reads: 1 to 4 bands of
// 8 or 16 bits, RGB rather than CMYK, and a GIF always with alpha (its
// frames are RGBA whether or not a colour is transparent).
ImagePtr readable(const platform::VipsCalls& vips, ImagePtr image, bool gif) {
    if (vips.image_get_interpretation(image.get()) == VIPS_INTERPRETATION_CMYK) {
        VipsImage* out = nullptr;
        image = vips_took(vips, vips.colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr), out);
        if (!image) return nullptr;
    }
    // Read after the CMYK conversion, which may change both the sample format and the number of
    // bands.
    const VipsBandFormat format = vips.image_get_format(image.get());
    if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT) return nullptr;
    const int bands = vips.image_get_bands(image.get());
    if (bands < 1 || bands > 4) return nullptr;
    // One and three bands are grey and RGB without alpha; two and four already carry it. The added
    // band is opaque at the full scale of the sample size. Since alpha selects PNG later, a
    // reduced GIF leaves as PNG.
    if (gif && (bands == 1 || bands == 3)) {
        VipsImage* out = nullptr;
        const double opaque = format == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
        image = vips_took(vips, vips.bandjoin_const1(image.get(), &out, opaque, nullptr), out);
    }
    return image;
}

// The source span [first, end) of output cell `i`: ceil(i·r) up to
// ceil((i+1)·r), held inside the source so that rounding of the single
// precision ratio never reaches past its last row or column.
struct Span {
    int first = 0;
    int end = 0;
};

// For source 5 and target 2 the ratio is 2.5, giving [0, 3) and [3, 5). A cell's end and the next
// cell's start come from the same expression, so neighbours meet without gap or overlap.
std::vector<Span> box_spans(int source, int target) {
    const float ratio = static_cast<float>(source) / static_cast<float>(target);
    std::vector<Span> spans(static_cast<std::size_t>(target));
    for (int i = 0; i < target; ++i) {
        int first = static_cast<int>(std::ceil(static_cast<float>(i) * ratio));
        int end = static_cast<int>(std::ceil(static_cast<float>(i + 1) * ratio));
        // Holding first to source - 1 and end to at least first + 1 keeps every span non-empty, so
        // the pixel count that to_byte divides by is never zero.
        first = std::clamp(first, 0, source - 1);
        end = std::clamp(end, first + 1, source);
        spans[static_cast<std::size_t>(i)] = {first, end};
    }
    return spans;
}

// The 8-bit value of a channel mean.
template <class T>
std::uint8_t to_byte(std::uint64_t sum, std::uint64_t count) {
    // Adding half the divisor rounds to nearest: sum 5 over 2 pixels gives 3. The 16-bit branch
    // rounds the same way while scaling 0..65535 to 0..255, so 65535 gives 255 and 32768 gives
    // 128.
    const std::uint64_t mean = (sum + count / 2) / count;
    if constexpr (sizeof(T) == 1) {
        return static_cast<std::uint8_t>(mean);
    } else {
        return static_cast<std::uint8_t>((mean * 255 + 32767) / 65535);
    }
}

// Where row `y` of a prepared region starts: the header's own address macro
// asks libvips for the sample size, which is known here.
template <class T>
const VipsPel* row_start(const VipsRegion& region, int y, int bands) {
    // region.data points at the pixel (valid.left, valid.top), and bpl is the byte distance
    // between rows. Subtracting valid.left pixels moves the pointer to column 0, so callers can
    // index by absolute source column.
    const auto pel = static_cast<std::ptrdiff_t>(sizeof(T)) * bands;
    return region.data + static_cast<std::ptrdiff_t>(y - region.valid.top) * region.bpl - region.valid.left * pel;
}

// The box-filter reduction to width × height, read row band by row band
// (the decoder runs top to bottom, never holding the whole picture), into
// 8-bit RGB (no alpha) or RGBA pixels; grey is spread over the colours.
template <class T>
std::optional<std::vector<std::uint8_t>> reduce(const platform::VipsCalls& vips, VipsImage* image, int width,
                                                int height) {
    const int source_w = vips.image_get_width(image);
    const int source_h = vips.image_get_height(image);
    const int bands = vips.image_get_bands(image);
    const bool alpha = bands == 2 || bands == 4;
    const int out_bands = alpha ? 4 : 3;
    const auto columns = box_spans(source_w, width);
    const auto rows = box_spans(source_h, height);
    std::unique_ptr<VipsRegion, RegionUnref> region(vips.region_new(image));
    if (!region) return std::nullopt;

    // The cast comes first so that the whole product is computed in size_t rather than int.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * out_bands);
    // One 64-bit sum per output column and band, reused for each output row, so the working memory
    // depends on the output width and not on the source height.
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * bands);
    for (int y = 0; y < height; ++y) {
        const Span rs = rows[static_cast<std::size_t>(y)];
        // Rows are asked for from top to bottom, as the image's sequential access requires; keep
        // this order if the loop changes.
        VipsRect rect{0, rs.first, source_w, rs.end - rs.first};
        // libvips decodes lazily, so damaged or truncated pixel data shows up here and not when
        // the image was opened.
        if (vips.region_prepare(region.get(), &rect) != 0) {
            vips.error_clear();
            return std::nullopt;
        }
        std::fill(sums.begin(), sums.end(), 0);
        for (int sy = rs.first; sy < rs.end; ++sy) {
            const T* line = reinterpret_cast<const T*>(row_start<T>(*region, sy, bands));
            for (int x = 0; x < width; ++x) {
                const Span cs = columns[static_cast<std::size_t>(x)];
                std::uint64_t* sum = &sums[static_cast<std::size_t>(x) * bands];
                for (int sx = cs.first; sx < cs.end; ++sx) {
                    const T* pel = line + static_cast<std::size_t>(sx) * bands;
                    for (int b = 0; b < bands; ++b) sum[b] += pel[b];
                }
            }
        }
        for (int x = 0; x < width; ++x) {
            const Span cs = columns[static_cast<std::size_t>(x)];
            // The number of source pixels under this cell: a span of 3 columns by 2 rows gives 6.
            const std::uint64_t count = static_cast<std::uint64_t>(cs.end - cs.first) * (rs.end - rs.first);
            const std::uint64_t* sum = &sums[static_cast<std::size_t>(x) * bands];
            std::uint8_t* pel = &out[(static_cast<std::size_t>(y) * width + x) * out_bands];
            if (bands <= 2) {
                pel[0] = pel[1] = pel[2] = to_byte<T>(sum[0], count);
                if (alpha) pel[3] = to_byte<T>(sum[1], count);
            } else {
                // With three or four bands the output has the same number, so they map one to one.
                for (int b = 0; b < bands; ++b) pel[b] = to_byte<T>(sum[b], count);
            }
        }
    }
    return out;
}

std::optional<std::string> encode(const platform::VipsCalls& vips, const std::vector<std::uint8_t>& pixels, int width,
                                  int height, bool alpha) {
    // libvips does not copy this memory, so the pixel vector has to outlive the image; the caller
    // holds it for the whole call.
    ImagePtr image(vips.image_new_from_memory(pixels.data(), pixels.size(), width, height, alpha ? 4 : 3,
                                              VIPS_FORMAT_UCHAR));
    if (!image) {
        vips.error_clear();
        return std::nullopt;
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    // JPEG has no alpha channel, hence PNG when there is one. The closing nullptr ends the option
    // list of these variadic calls.
    const int failed =
        alpha ? vips.pngsave_buffer(image.get(), &buffer, &length, "compression", 1, "filter",
                                    VIPS_FOREIGN_PNG_FILTER_ALL, "strip", TRUE, nullptr)
              : vips.jpegsave_buffer(image.get(), &buffer, &length, "Q", 85, "strip", TRUE, nullptr);
    if (failed != 0 || buffer == nullptr) {
        vips.error_clear();
        g_free(buffer);
        return std::nullopt;
    }
    // The buffer belongs to GLib, so it is copied out and released with g_free on both paths.
    std::string out(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return out;
}

}  // namespace

ImageSniff sniff_image_format(std::string_view bytes) {
    if (bytes_at(bytes, 0, std::string_view("\x89PNG\r\n\x1a\n", 8))) return {"image/png", ""};
    if (bytes_at(bytes, 0, "\xFF\xD8\xFF")) return {"image/jpeg", ""};
    if (bytes_at(bytes, 0, "GIF87a") || bytes_at(bytes, 0, "GIF89a")) return {"image/gif", ""};
    // RIFF is a container that WAV and AVI share, so the form type at offset 8 decides.
    if (bytes.size() >= 12 && bytes_at(bytes, 0, "RIFF") && bytes_at(bytes, 8, "WEBP")) return {"image/webp", ""};
    if (bytes_at(bytes, 0, "BM")) return {"", "BMP"};
    // The explicit length is needed because these signatures contain a zero byte, at which a plain
    // literal would end.
    if (bytes_at(bytes, 0, std::string_view("II*\0", 4)) || bytes_at(bytes, 0, std::string_view("MM\0*", 4))) return {"", "TIFF"};
    if (bytes_at(bytes, 0, "8BPS")) return {"", "PSD"};
    // The first four bytes are the box size, so the "ftyp" tag starts at 4 and the brand at 8.
    // Other brands, such as those of MP4, fall through.
    if (bytes.size() >= 12 && bytes_at(bytes, 4, "ftyp") &&
        (bytes_at(bytes, 8, "mif1") || bytes_at(bytes, 8, "heic") || bytes_at(bytes, 8, "heix"))) {
        return {"", "HEIC"};
    }
    // Invalid UTF-8 never hides an ASCII "<svg": lowering the raw bytes is enough.
    if (base::text::lowercase_ascii(bytes.substr(0, 512)).find("<svg") != std::string::npos) return {"", "SVG"};
    return {"", "незнакомый формат"};
}

ModelPicture image_for_model(std::string sniffed_mime, std::string bytes, std::uint32_t limit) {
    // libvips reads the encoded bytes in place, so this string must stay unaltered while the image
    // is being decoded.
    ModelPicture unchanged{std::move(sniffed_mime), std::move(bytes)};
    if (unchanged.bytes.empty() || limit == 0) return unchanged;
    auto library = platform::vips();
    if (!library) return unchanged;
    const platform::VipsCalls& vips = **library;
    // Opening reads little more than the header. Sequential access streams the pixels later, and
    // fail_on turns a cut-off file into an error instead of a partly blank picture.
    VipsImage* loaded = vips.image_new_from_buffer(unchanged.bytes.data(), unchanged.bytes.size(), "", "access",
                                                   VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
    ImagePtr image = vips_took(vips, loaded == nullptr ? -1 : 0, loaded);
    if (!image) return unchanged;
    const int width = vips.image_get_width(image.get());
    const int height = vips.image_get_height(image.get());
    if (width <= 0 || height <= 0) return unchanged;
    if (static_cast<std::uint32_t>(std::max(width, height)) <= limit) return unchanged;

    // The smaller ratio fits both sides: 4000 × 3000 under limit 1000 gives 0.25 and so 1000 ×
    // 750. The floor of 1 matters for thin pictures, since 5000 × 1 would otherwise round to a
    // height of 0.
    const double ratio = std::min(static_cast<double>(limit) / width, static_cast<double>(limit) / height);
    const int target_w = std::max(1, static_cast<int>(std::round(width * ratio)));
    const int target_h = std::max(1, static_cast<int>(std::round(height * ratio)));
    image = readable(vips, std::move(image), unchanged.mime == "image/gif");
    if (!image) return unchanged;
    // Asked again because readable() may have added an alpha band or converted the colours.
    const int bands = vips.image_get_bands(image.get());
    const bool alpha = bands == 2 || bands == 4;
    auto pixels = vips.image_get_format(image.get()) == VIPS_FORMAT_USHORT
                      ? reduce<std::uint16_t>(vips, image.get(), target_w, target_h)
                      : reduce<std::uint8_t>(vips, image.get(), target_w, target_h);
    if (!pixels) return unchanged;
    auto encoded = encode(vips, *pixels, target_w, target_h, alpha);
    if (!encoded) return unchanged;
    // The type follows the alpha band and not the input, so an opaque PNG or WebP comes back as
    // JPEG.
    return {alpha ? "image/png" : "image/jpeg", std::move(*encoded)};
}

std::string image_cache_key(std::string_view path, std::uint64_t size, std::int64_t modified_ms, std::uint32_t limit) {
    return fmt::format("{}|{}|{}|{}", path, size, std::max<std::int64_t>(modified_ms, 0), limit);
}

// Returns a copy, so the caller's picture stays valid when another thread evicts the entry after
// the lock is released.
std::optional<CachedPicture> ImageCache::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.key == key) return entry.picture;
    }
    return std::nullopt;
}

void ImageCache::put(std::string key, std::string mime, std::string b64) {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        // Two threads may convert the same picture at once; the later insert is dropped here,
        // before total_ could count it twice.
        if (entry.key == key) return;
    }
    // Counted before b64 is moved from on the next line.
    total_ += b64.size();
    entries_.push_back({std::move(key), {std::move(mime), std::move(b64)}});
    // With a budget of 100 and entries of 60 and 30, adding 50 makes 140; dropping the 60 leaves
    // 80. An entry larger than the whole budget pushes out everything, itself included. Keys and
    // MIME types are not counted.
    while (total_ > budget_ && !entries_.empty()) {
        total_ -= std::min<std::uint64_t>(total_, entries_.front().picture.b64.size());
        entries_.pop_front();
    }
}

std::uint64_t ImageCache::total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

ImageCache& image_cache() {
    // Built on the first call with the default budget; C++ guarantees that concurrent first calls
    // construct it once.
    static ImageCache cache;
    return cache;
}

}  // namespace qn::ai
