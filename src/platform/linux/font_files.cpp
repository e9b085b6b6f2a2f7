// The font folders from fontconfig and the font-file reader on FreeType.
#include "platform/font_files.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ERRORS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H

namespace qn::platform {

std::vector<std::filesystem::path> configured_font_dirs() {
    std::vector<std::filesystem::path> dirs;
    FcConfig* config = FcConfigGetCurrent();
    if (config == nullptr) return dirs;
    FcStrList* list = FcConfigGetFontDirs(config);
    // The current configuration stays fontconfig's, so it is not released here; the list is ours
    // to close. Its strings go with it, so each is copied into a path first.
    if (list == nullptr) return dirs;
    while (FcChar8* dir = FcStrListNext(list)) dirs.emplace_back(reinterpret_cast<const char*>(dir));
    FcStrListDone(list);
    return dirs;
}

FontReader::FontReader() {
    FT_Library library = nullptr;
    // library_ is set only on success; face() turns a null one into an error.
    if (FT_Init_FreeType(&library) == 0) library_ = library;
}

FontReader::~FontReader() {
    if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

base::Result<FontFaceData> FontReader::face(std::string_view file, std::uint32_t index) {
    if (library_ == nullptr) return base::fail("the font library did not start");
    FT_Face face = nullptr;
    // FreeType reads from the caller's bytes without copying them, so file must stay alive until
    // FT_Done_Face.
    const FT_Error opened =
        FT_New_Memory_Face(static_cast<FT_Library>(library_), reinterpret_cast<const FT_Byte*>(file.data()),
                           static_cast<FT_Long>(file.size()), static_cast<FT_Long>(index), &face);
    if (opened != 0 || face == nullptr) {
        // FreeType built without error strings gives null here.
        const char* text = FT_Error_String(opened);
        return base::fail(text != nullptr ? text : "not a font face");
    }
    FontFaceData data;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    data.names.reserve(count);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name{};
        // An unreadable record is skipped, so names may hold fewer than count entries.
        if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
        FontNameRecord record;
        record.platform = name.platform_id;
        record.encoding = name.encoding_id;
        record.language = name.language_id;
        record.name_id = name.name_id;
        // The bytes are kept undecoded and have no terminator: a UTF-16BE "A" is 00 41, so the
        // length must come from string_len.
        if (name.string != nullptr) record.text.assign(reinterpret_cast<const char*>(name.string), name.string_len);
        data.names.push_back(std::move(record));
    }
    // A missing table gives null and leaves the fields at their defaults.
    if (auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        data.weight_class = os2->usWeightClass;
        data.fs_selection = os2->fsSelection;
    }
    if (auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
        // 16.16 fixed point, in degrees: -12 degrees is -786432.
        data.italic_angle = static_cast<std::int32_t>(post->italicAngle);
    }
    // Frees the tables os2 and post pointed into; data holds only copies.
    FT_Done_Face(face);
    return data;
}

}  // namespace qn::platform
