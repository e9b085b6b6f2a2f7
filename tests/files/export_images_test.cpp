// Export images: data URLs and bare Base64 decoded strictly, names
// sanitised into the export folder, frames linked to share one file.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "files/pictures/export_images.h"
#include "files_fixture.h"

namespace qn::files {
namespace {

using namespace std::string_literals;

// Saves and links pictures in the _export folder below the files area and reads them back to
// compare bytes, names and error texts. Saving is covered first, from the decoding of the text to
// the cleaning of the name, because the link tests build their source frames with it. Each call is
// given a name and not a path, and the path it returns is checked against exports().
class ExportImagesTest : public testing::FilesFixture {
protected:
    fs::path exports() const { return files_ / "_export"; }

    // Two names with one inode number are the same file; equal bytes alone would also fit a copy.
    static ino_t inode(const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    }
};

TEST_F(ExportImagesTest, SavesWhatTheTextCarries) {
    struct Case {
        std::string data;
        std::string bytes;  // or the error after the prefix
        bool ok = true;
    };
    // White space is trimmed around the text, including U+2003 and U+00A0, but refused inside it.
    // Offsets count from the start of the Base64 part: the second comma of the last row is at 4.
    // In "QUJ=" the symbol J (value 9, binary 001001) leaves its two lowest bits unused, and they
    // must be zero; I (8, 001000) in "QUI=" meets that.
    const Case cases[] = {
        {"data:image/png;base64,iVBORw0KGgo=", "\x89PNG\r\n\x1A\n"s},
        {"iVBORw0KGgo=", "\x89PNG\r\n\x1A\n"s},
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {" \n\u2003QUJD\r\n\u00a0", "ABC"},
        {"", ""},
        {"data:,", ""},
        {"QUJ", "Invalid padding", false},
        {"QUJ=", "Invalid last symbol 74, offset 2.", false},
        {"QU JD", "Invalid symbol 32, offset 2.", false},
        {"QU\nJD", "Invalid symbol 10, offset 2.", false},
        {"data:image/png;base64,QUJD,QUJD", "Invalid symbol 44, offset 4.", false},
    };
    for (const auto& c : cases) {
        auto saved = save_export_image(env_, {"frame.png", c.data});
        if (!c.ok) {
            EXPECT_EQ(error_of(saved), std::string(kUndecodableImageText) + c.bytes) << c.data;
            continue;
        }
        ASSERT_TRUE(saved) << c.data << ": " << saved.error().message;
        EXPECT_EQ(*saved, (exports() / "frame.png").string());
        EXPECT_EQ(read(*saved), c.bytes) << c.data;
    }
}

TEST_F(ExportImagesTest, TheExportFolderIsMadeEvenForUndecodableData) {
    // The folder is made before the text is decoded, but the file only afterwards, so a failure
    // leaves the folder empty.
    EXPECT_FALSE(save_export_image(env_, {"x.png", "QUJ"}));
    EXPECT_TRUE(fs::is_directory(exports()));
    EXPECT_TRUE(fs::is_empty(exports()));
}

TEST_F(ExportImagesTest, NamesAreSanitisedIntoTheExportFolder) {
    struct Case {
        std::string name;
        std::string file;
    };
    // Separators turn into "_" while dots between other characters stay, so the climbing name
    // becomes one plain file name. A name that is empty or only dots gets the default one.
    const Case cases[] = {
        {"frame: 001.png", "frame_ 001.png"},
        {"", "Без названия"},
        {"...", "Без названия"},
        {"a/../../x.png", "a_.._.._x.png"},
    };
    for (const auto& c : cases) {
        auto saved = save_export_image(env_, {c.name, "QUJD"});
        ASSERT_TRUE(saved) << c.name;
        EXPECT_EQ(fs::path(*saved), exports() / c.file);
        EXPECT_EQ(read(exports() / c.file), "ABC");
    }
    // The same name is overwritten without a number being added: "AB" is replaced by "ABC" under
    // an unchanged path.
    const auto first = save_export_image(env_, {"frame.png", "QUI="});
    const auto second = save_export_image(env_, {"frame.png", "QUJD"});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(read(exports() / "frame.png"), "ABC");
}

TEST_F(ExportImagesTest, ALinkSharesTheFileAndReplacesAnExistingTarget) {
    ASSERT_TRUE(save_export_image(env_, {"f1.png", "QUJD"}));
    ASSERT_TRUE(save_export_image(env_, {"f2.png", "QUI="}));
    // f2.png already exists with other bytes. A hard link cannot be created over an existing name,
    // so the old file has to give way.
    auto linked = link_export_image(env_, {"f1.png", "f2.png"});
    ASSERT_TRUE(linked) << linked.error().message;
    EXPECT_EQ(fs::path(*linked), exports() / "f2.png");
    EXPECT_EQ(inode(exports() / "f1.png"), inode(exports() / "f2.png"));
    // Appending through one name and reading through the other proves that the data is shared.
    std::ofstream(exports() / "f1.png", std::ios::app) << "D";
    EXPECT_EQ(read(exports() / "f2.png"), "ABCD");

    auto fresh = link_export_image(env_, {"f1.png", "frame: 3.png"});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fs::path(*fresh), exports() / "frame_ 3.png");
}

TEST_F(ExportImagesTest, ALinkOntoItselfChangesNothing) {
    ASSERT_TRUE(save_export_image(env_, {"f1.png", "QUJD"}));
    // Removing the target to make room would delete the source here, so equal names must be
    // noticed first.
    auto same = link_export_image(env_, {"f1.png", "f1.png"});
    ASSERT_TRUE(same);
    EXPECT_EQ(fs::path(*same), exports() / "f1.png");
    EXPECT_EQ(read(exports() / "f1.png"), "ABC");
    // Names that differ but clean to the same file.
    ASSERT_TRUE(link_export_image(env_, {"f1.png\x01", "f1.png"}));
    // Comparing the names as given would miss this pair; the comparison has to use the cleaned
    // ones.
    EXPECT_EQ(read(exports() / "f1.png"), "ABC");
}

TEST_F(ExportImagesTest, WithoutASourceFrameNothingChanges) {
    ASSERT_TRUE(save_export_image(env_, {"keep.png", "QUJD"}));
    fs::create_directories(exports() / "folder");
    // The source is checked before the target is touched, so keep.png survives both a missing
    // source and a folder.
    for (const std::string from : {"missing.png", "folder"}) {
        EXPECT_EQ(error_of(link_export_image(env_, {from, "keep.png"})),
                  std::string(kNoSourceFrameText) + (exports() / from).string());
    }
    EXPECT_EQ(read(exports() / "keep.png"), "ABC");
}

TEST_F(ExportImagesTest, WithoutAStorageRootNothingIsMade) {
    no_root();
    EXPECT_EQ(error_of(save_export_image(env_, {"a.png", "QUJD"})), "storage root not set");
    EXPECT_EQ(error_of(link_export_image(env_, {"a.png", "b.png"})), "storage root not set");
    // Neither command may create folders before the root is known.
    EXPECT_FALSE(fs::exists(files_));
}

}  // namespace
}  // namespace qn::files
