#pragma once
// The installed fonts as the desktop knows them: the folders its font
// configuration names, and a reader of TrueType and OpenType files that
// yields a face's naming records and the style fields of its 'OS/2' and
// 'post' tables. Which records and fields mean what is the caller's.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qn::platform {

// The font folders of the desktop's font configuration, as it lists them
// (sub-folders it scanned included).
std::vector<std::filesystem::path> configured_font_dirs();

// One record of a face's 'name' table; `text` holds its bytes as stored.
struct FontNameRecord {
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    std::uint16_t language = 0;
    std::uint16_t name_id = 0;
    std::string text;
};

struct FontFaceData {
    std::vector<FontNameRecord> names;  // in table order
    // From 'OS/2', when the face has the table.
    std::optional<std::uint16_t> weight_class;
    std::optional<std::uint16_t> fs_selection;
    // From 'post' in 16.16 fixed point, when the face has the table.
    std::optional<std::int32_t> italic_angle;
};

// Reads the face `index` of the font file whose bytes are `file` (a single
// font, or a collection); a failure when that face does not parse.
// Not shareable across threads: make one per thread.
class FontReader {
public:
    FontReader();
    ~FontReader();
    FontReader(const FontReader&) = delete;
    FontReader& operator=(const FontReader&) = delete;

    base::Result<FontFaceData> face(std::string_view file, std::uint32_t index);

private:
    void* library_ = nullptr;
};

}  // namespace qn::platform
