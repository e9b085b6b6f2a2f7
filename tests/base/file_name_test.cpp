/*
 * Splits a path into its last name, and that name into stem and extension, working on text alone.
 * name_of runs first and its result feeds the other two, so a path without a usable name, such as
 * "/" or "a/..", gives an empty name and stem and no extension.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/file_name.h"

namespace file_name = qn::base::file_name;

namespace {

TEST(FileName, NameStemAndExtensionOnTheirEdges) {
    struct Case {
        std::string path;
        std::string name;
        std::string stem;
        std::optional<std::string> extension;
    };
    // "a." has an empty extension while "README" has none, and the optional keeps the two apart.
    const Case cases[] = {
        {"/x/Shots/", "Shots", "Shots", std::nullopt},  // a trailing separator keeps the name
        {"/x/clip.mp4", "clip.mp4", "clip", "mp4"},
        {"archive.tar.gz", "archive.tar.gz", "archive.tar", "gz"},
        {"/home/.env", ".env", ".env", std::nullopt},     // a leading dot starts no extension
        {".hidden.txt", ".hidden.txt", ".hidden", "txt"},
        {"README", "README", "README", std::nullopt},
        {"a.", "a.", "a", ""},
        {"Photo.JPG", "Photo.JPG", "Photo", "JPG"},
        {"a/b/./", "b", "b", std::nullopt},
        {"/", "", "", std::nullopt},
        {"", "", "", std::nullopt},
        {"a/..", "", "", std::nullopt},
        {"..", "", "", std::nullopt},
        {"//x//", "x", "x", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string_view name = file_name::name_of(c.path);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(file_name::stem_of(name), c.stem) << c.path;
        const auto extension = file_name::extension_of(name);
        // The extension is copied into an owned string so that both sides have the same optional
        // type.
        EXPECT_EQ(extension ? std::optional<std::string>(std::string(*extension)) : std::nullopt, c.extension)
            << c.path;
    }
    // Asked directly, because name_of turns ".." into an empty name before these functions would
    // see it.
    EXPECT_EQ(file_name::extension_of(".."), std::nullopt);
    EXPECT_EQ(file_name::stem_of(".."), "..");
}

}  // namespace
