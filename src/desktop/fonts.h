#pragma once
// The installed fonts for the page's font pickers: the font files below the
// desktop's font folders, read face by face, grouped into families and kept
// in a process-wide cache that is rebuilt only when the set of files (their
// count or their latest change) differs.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/fields.h"
#include "platform/font_files.h"

namespace qn::desktop {

struct FontVariant {
    std::string label;
    std::string css;
    std::uint16_t weight = 400;
    bool italic = false;
    static constexpr auto fields =
        std::tuple{base::field("label", &FontVariant::label), base::field("css", &FontVariant::css),
                   base::field("weight", &FontVariant::weight), base::field("italic", &FontVariant::italic)};
    bool operator==(const FontVariant&) const = default;
};

struct FontFamily {
    std::string name;
    std::vector<FontVariant> variants;
    static constexpr auto fields =
        std::tuple{base::field("name", &FontFamily::name), base::field("variants", &FontFamily::variants)};
    bool operator==(const FontFamily&) const = default;
};

// How many font files there are and their latest change (Unix ms, 0 when
// none could be read).
struct FontStamp {
    std::uint64_t count = 0;
    std::uint64_t time_ms = 0;
    bool operator==(const FontStamp&) const = default;
};

class FontListCache {
public:
    // A copy of the cached list when it was made for this stamp.
    std::optional<std::vector<FontFamily>> list_for(const FontStamp& stamp);
    void store(const FontStamp& stamp, const std::vector<FontFamily>& families);
    // How many lists were stored: tests tell a rebuild from a cache hit.
    std::uint64_t stores();

private:
    std::mutex mutex_;
    std::optional<std::pair<FontStamp, std::vector<FontFamily>>> cached_;
    std::uint64_t stores_ = 0;
};

inline constexpr std::string_view font_list_failed = "Не удалось прочитать системные шрифты: ";

// The folders of `dirs` that are no folder inside another of them, each
// once, in their order (paths compared component by component).
std::vector<std::filesystem::path> font_roots(const std::vector<std::filesystem::path>& dirs);

// The roots of the font configuration's folders that exist.
std::vector<std::filesystem::path> system_font_dirs();

// The ttf, otf, ttc and otc files of the folders and of their sub-folders
// down to three levels below them.
std::vector<std::filesystem::path> font_files(const std::vector<std::filesystem::path>& roots);

FontStamp font_stamp(const std::vector<std::filesystem::path>& files);

// The face indices of a file to read: one for a single font; for a
// collection the count its header gives, capped by what the file can hold
// and cut at the first face whose offset lies outside the file.
std::uint32_t font_face_count(std::string_view file);

// The text of a name ID: the first usable Windows English (United States)
// record, else the first usable one.
std::optional<std::string> font_name(const std::vector<platform::FontNameRecord>& records, std::uint16_t name_id);

// The families of the files, grouped, de-duplicated and sorted.
std::vector<FontFamily> font_families(const std::vector<std::filesystem::path>& files);

// The list for the folders: from the cache while the stamp is unchanged.
std::vector<FontFamily> scan_fonts(FontListCache& cache, const std::vector<std::filesystem::path>& roots);

// The scan of the desktop's fonts with the process-wide cache.
std::vector<FontFamily> scan_system_fonts();

// Starts the scan once in the background, so that the first list usually
// comes from the cache.
void start_font_warmup();

}  // namespace qn::desktop
