#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/file_name.h"
#include "base/text.h"

namespace file_name = qn::base::file_name;

namespace {

struct NameCase {
    std::string path;
    std::optional<std::string> name;
    std::optional<std::string> extension;
    std::string stem;  // of the name, when there is one
};

TEST(FileName, NameStemAndExtensionOnTheirEdges) {
    const NameCase cases[] = {
        {"/x/clip.mp4", "clip.mp4", "mp4", "clip"},
        {"/x/Shots/", "Shots", std::nullopt, "Shots"},
        {"/x/Shots//", "Shots", std::nullopt, "Shots"},
        {"/x/Shots/.", "Shots", std::nullopt, "Shots"},
        {"/", std::nullopt, std::nullopt, ""},
        {"", std::nullopt, std::nullopt, ""},
        {".", std::nullopt, std::nullopt, ""},
        {"/x/..", std::nullopt, std::nullopt, ""},
        {"/x/.qnlink", ".qnlink", std::nullopt, ".qnlink"},
        {"/x/..qnlink", "..qnlink", "qnlink", "."},
        {"a.", "a.", "", "a"},
        {"archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
        {"README", "README", std::nullopt, "README"},
        {"C:\\Media\\clip.mp4", "C:\\Media\\clip.mp4", "mp4", "C:\\Media\\clip"},  // no separator here
        {"/x/фото.PNG", "фото.PNG", "PNG", "фото"},
    };
    for (const auto& c : cases) {
        auto name = file_name::name_of(c.path);
        ASSERT_EQ(name.has_value(), c.name.has_value()) << c.path;
        EXPECT_EQ(file_name::extension_of(c.path), c.extension) << c.path;
        if (!name) continue;
        EXPECT_EQ(*name, *c.name) << c.path;
        EXPECT_EQ(file_name::stem_of_name(*name), c.stem) << c.path;
    }
}

TEST(Text, FullLowerCaseMapping) {
    namespace text = qn::base::text;
    EXPECT_EQ(text::lowercase_full("Sub2 ПАПКА"), "sub2 папка");
    EXPECT_EQ(text::lowercase_full("\xC4\xB0stanbul"), "i\xCC\x87stanbul");  // İ takes two scalars
    // The capital sigma is final only after a letter and before none.
    EXPECT_EQ(text::lowercase_full("ΟΔΟΣ"), "οδος");
    EXPECT_EQ(text::lowercase_full("ΟΔΟΣ.txt"), "οδοσ.txt");
    EXPECT_EQ(text::lowercase_full("ΟΔΟΣ 2"), "οδος 2");
    EXPECT_EQ(text::lowercase_full("Σ"), "σ");
    EXPECT_EQ(text::lowercase_full("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
