/*
 * Checks the font list first on files that a Python script makes in a temporary folder, then its
 * parts on handmade input, and last on the fonts of the machine. scan_fonts keeps its list in a
 * FontListCache, whose stores() count shows whether a call rebuilt the list or answered from the
 * cache. The handmade tests cover the face count of a collection, the choice among name records
 * and the folding of nested folders. The last test needs the DejaVu fonts installed.
 */
#include "desktop/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "base/text.h"
#include "common/temp_folder.h"

namespace qn::desktop {
namespace {

namespace fs = std::filesystem;

FontVariant variant(std::string label, std::string css, std::uint16_t weight, bool italic = false) {
    return FontVariant{std::move(label), std::move(css), weight, italic};
}

// Makes the fixture fonts anew for each test, so a test may add and delete files without
// disturbing another.
class FontFixtures : public testing::TempFolderTest {
protected:
    void SetUp() override {
        // Must come first: the command and the roots below are built from dir_.
        TempFolderTest::SetUp();
        // The single quotes keep a path with spaces together as one shell argument.
        const std::string command = "/usr/bin/python3 '" QN_SOURCE_DIR "/tests/desktop/make_font_fixtures.py' '" +
                                    dir_.string() + "' 2>/dev/null";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on
        // half-made fonts. The script's own error output is discarded, hence the hint.
        ASSERT_EQ(std::system(command.c_str()), 0) << "python3-fonttools makes the fixtures";
        // The script also fills a "spare" folder, which is left out here; its font stays unseen
        // until a test copies it into a scanned folder.
        roots_ = {dir_ / "system", dir_ / "user"};
    }

    std::vector<fs::path> roots_;
};

TEST_F(FontFixtures, GroupsSortsAndDeduplicatesTheFaces) {
    FontListCache cache;
    // Families are ordered without regard to case, which puts "epsilon" between "Delta" and "Eta".
    // Within a family the lighter weight comes first, and at equal weight the upright face
    // precedes the slanted one, as in Gamma at 400. The second field can differ from the family:
    // the light face is grouped under "Delta" but keeps "Delta Light".
    const std::vector<FontFamily> expected = {
        {"Alpha", {variant("Regular", "Alpha", 400), variant("Bold", "Alpha", 700)}},
        {"Delta", {variant("Light", "Delta Light", 300), variant("Regular", "Delta", 400)}},
        {"epsilon", {variant("Oblique", "epsilon", 400, true)}},
        {"Eta", {variant("Regular", "Eta", 400)}},
        {"Gamma",
         {variant("Regular", "Gamma", 400), variant("Italic", "Gamma", 400, true),
          variant("Bold Italic", "Gamma", 700, true)}},
        {"Script", {variant("Regular", "Script", 400)}},
        {"Zeta", {variant("Regular", "Zeta", 400)}},
    };
    EXPECT_EQ(scan_fonts(cache, roots_), expected);
}

TEST_F(FontFixtures, RebuildsOnlyWhenTheFilesChange) {
    FontListCache cache;
    const auto first = scan_fonts(cache, roots_);
    EXPECT_EQ(scan_fonts(cache, roots_), first);
    // Equal lists would not prove that the cache was used; the count does, since a rebuild would
    // have raised it to 2.
    EXPECT_EQ(cache.stores(), 1U) << "the second call is the cache's";

    // The set of files changes, so the list is rebuilt, but the copied face duplicates one already
    // there and is dropped.
    fs::copy_file(dir_ / "system" / "delta.ttf", dir_ / "user" / "delta-copy.ttf");
    EXPECT_EQ(scan_fonts(cache, roots_), first) << "a twin adds a file but no variant";
    EXPECT_EQ(cache.stores(), 2U);

    fs::copy_file(dir_ / "spare" / "omega.ttf", dir_ / "user" / "omega.ttf");
    const auto with = scan_fonts(cache, roots_);
    ASSERT_EQ(with.size(), first.size() + 1);
    EXPECT_TRUE(std::any_of(with.begin(), with.end(), [](const FontFamily& f) { return f.name == "Omega"; }));

    // A removal must be noticed as well as an addition.
    fs::remove(dir_ / "system" / "epsilon.ttf");
    const auto without = scan_fonts(cache, roots_);
    // The first scan, the twin, omega and the removal make four; the repeated call added none.
    EXPECT_EQ(cache.stores(), 4U);
    EXPECT_TRUE(std::none_of(without.begin(), without.end(), [](const FontFamily& f) { return f.name == "epsilon"; }));
}

TEST(FontFaceCount, IsBoundedByTheFile) {
    // Writes the number high byte first, as font files store it: 0x00010000 becomes 00 01 00 00.
    // Each cast keeps the low eight bits of the shifted value.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // Tag and version take 8 bytes and the count adds 4, so a collection header is 12 bytes long
    // and the offsets start at byte 12.
    const std::string head = "ttcf" + be32(0x00010000);
    struct Case {
        const char* what;
        std::string file;
        std::uint32_t faces;
    };
    // The claimed count is never believed by itself. "ttcf" with 7 more bytes is 11, one short of
    // a header, and passes for a single font. In the fourth row the file has 8 + 4 + 12 + 40 = 64
    // bytes: offsets 20 and 24 lie inside, 9999 does not, so counting stops at 2. Equal offsets
    // still count separately, as the last row shows.
    const std::vector<Case> cases = {
        {"a single font", std::string(100, 'x'), 1},
        {"too short for a collection", "ttcf" + std::string(7, '\0'), 1},
        {"no offsets behind a huge count", head + be32(0xFFFFFFFF), 0},
        {"two good offsets, then one beyond the file", head + be32(0xFFFFFFFF) + be32(20) + be32(24) + be32(9999) + std::string(40, 'x'), 2},
        {"three claimed, room for them", head + be32(3) + be32(24) + be32(24) + be32(24) + std::string(40, 'x'), 3},
    };
    for (const auto& c : cases) EXPECT_EQ(font_face_count(c.file), c.faces) << c.what;
}

TEST(FontName, PrefersWindowsEnglishThenTheFirstUsable) {
    // Puts a zero byte before each character, which is big-endian UTF-16 for ASCII text: "Bold"
    // becomes 8 bytes. The braces append both characters as a list, so the zero does not end the
    // string.
    auto utf16 = [](std::string_view ascii) {
        std::string out;
        for (char c : ascii) out += {'\0', c};
        return out;
    };
    using Record = platform::FontNameRecord;
    // The fields are platform, encoding, language, name id and the raw bytes. Order matters: the
    // usable German record stands before the English one, and the record with platform 5 stands
    // before a perfectly good one.
    const std::vector<Record> records = {
        {1, 0, 0, 1, "Mac"},                    // not decodable
        {3, 10, 0x0409, 1, utf16("Wide")},      // not a usable encoding
        {0, 3, 0, 1, utf16("  ")},              // blank after trimming
        {3, 1, 0x0407, 1, utf16(" Schrift ")},  // first usable
        {3, 1, 0x0409, 2, utf16("Bold")},
        {3, 1, 0x0409, 1, std::string("\xD8\x00", 2)},  // lone surrogate
        {3, 1, 0x0409, 1, utf16("Script")},
        {5, 1, 0x0409, 4, utf16("after the end")},
        {3, 1, 0x0409, 4, utf16("never reached")},
    };
    // "Schrift" is met first, but a decodable Windows English record beats it even when it comes
    // later.
    EXPECT_EQ(font_name(records, 1), "Script");
    // The first six records end with the lone surrogate, so no usable English name is left and the
    // trimmed German one is taken.
    EXPECT_EQ(font_name(std::vector<Record>(records.begin(), records.begin() + 6), 1), "Schrift");
    // The last record would match id 4, but the one with platform 5 ends the search before it.
    EXPECT_EQ(font_name(records, 4), std::nullopt);
    EXPECT_EQ(font_name(records, 16), std::nullopt);
}

TEST(FontRoots, DropsFoldersInsideOthers) {
    const std::vector<fs::path> dirs = {"/usr/share/fonts/truetype", "/usr/share/fonts", "/usr/share/fonts/",
                                        "/usr/share/fontsextra", "/home/u/.fonts", "/home/u/.fonts/x"};
    // Folders are compared by whole path parts, not by leading letters, so "/usr/share/fontsextra"
    // stays beside "/usr/share/fonts". The spelling with a trailing slash counts as the same
    // folder, and the parent wins although its subfolder is listed first.
    EXPECT_EQ(font_roots(dirs), (std::vector<fs::path>{"/usr/share/fonts", "/usr/share/fontsextra", "/home/u/.fonts"}));
}

TEST(SystemFonts, ListDejaVuWithItsVariantsSorted) {
    const auto families = scan_system_fonts();
    auto sans = std::find_if(families.begin(), families.end(), [](const FontFamily& f) { return f.name == "DejaVu Sans"; });
    // Fatal, because the lines below read through this iterator.
    ASSERT_NE(sans, families.end()) << "fontconfig lists the DejaVu fonts";
    ASSERT_GE(sans->variants.size(), 2U);
    // The same order as in the fixture test: by weight, then upright before italic.
    EXPECT_TRUE(std::is_sorted(sans->variants.begin(), sans->variants.end(), [](const auto& a, const auto& b) {
        return a.weight != b.weight ? a.weight < b.weight : (!a.italic && b.italic);
    }));
    EXPECT_TRUE(std::any_of(sans->variants.begin(), sans->variants.end(),
                            [](const FontVariant& v) { return v.weight == 700 && !v.italic; }));
    // Names are compared in lower case; comparing them as spelled would put every capital before
    // the small letters and fail on a correct list.
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end(), [](const auto& a, const auto& b) {
        return base::text::lowercase_full(a.name) < base::text::lowercase_full(b.name);
    }));
}

}  // namespace
}  // namespace qn::desktop
