// The media library: content names, the extension rule, stores that write
// once, and the refusals of get_media_path.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/base64.h"
#include "files/media_library.h"
#include "files_fixture.h"
#include "storage/fingerprint.h"

namespace qn::files {
namespace {

using testing::FilesFixture;

class MediaLibrary : public FilesFixture {
protected:
    fs::path media() const { return files_ / "_media"; }
    // Counts folders and leftover partial files too, so an expected count also shows that nothing
    // extra was left. The check for a missing folder comes first because the iterator would throw
    // on it.
    std::size_t media_entries() const {
        if (!fs::exists(media())) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(media()), fs::directory_iterator()));
    }
};

// The name is the hash of the decoded bytes, a dot and the normalised extension. The bytes are the
// same in each case, so the names differ in the extension alone.
TEST_F(MediaLibrary, SaveMediaAppliesTheExtensionRule) {
    const std::string bytes = "\x89PNG picture";
    const std::string hash = storage::content_hash_hex(bytes);
    // Leading dots go and letters become lower case, but inner dots stay, as in "tar.gz". A slash
    // or backslash makes the whole extension fall back to "bin". The last case needs Unicode
    // lower-casing: "İ" becomes "i" followed by a combining dot, the bytes cc 87.
    const struct {
        std::string ext;
        std::string expected;
    } cases[] = {
        {".PNG", "png"}, {"..png", "png"}, {"png", "png"},   {"", "bin"},     {"...", "bin"},
        {"JPEG", "jpeg"}, {"png/x", "bin"}, {"a\\b", "bin"}, {"tar.gz", "tar.gz"}, {"İ", "i\xcc\x87"},
    };
    for (const auto& c : cases) {
        auto name = save_media(env_, {base::base64::encode(bytes), c.ext});
        ASSERT_TRUE(name) << c.ext << ": " << name.error().message;
        EXPECT_EQ(*name, hash + "." + c.expected) << c.ext;
        EXPECT_TRUE(fs::is_regular_file(media() / *name)) << c.ext;
        EXPECT_EQ(read(media() / *name), bytes);
    }
}

// "png" and ".png" normalise to one extension, so both calls arrive at the same name and the
// second finds the file present.
TEST_F(MediaLibrary, TheSameBytesTwiceKeepTheFirstFile) {
    const std::string data = base::base64::encode("same bytes");
    auto first = save_media(env_, {data, "png"});
    ASSERT_TRUE(first);
    // A time the second store could not give the file.
    const timespec old[2] = {{1'000'000, 0}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (media() / *first).c_str(), old, 0), 0);
    auto second = save_media(env_, {data, ".png"});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    struct stat st {};
    ASSERT_EQ(::stat((media() / *first).c_str(), &st), 0);
    // Rewriting or replacing the file would have given it a current time, so the old one shows
    // that it was left alone.
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000);
    EXPECT_EQ(media_entries(), 1u);
}

TEST_F(MediaLibrary, EmptyAndUndecodableData) {
    auto empty = save_media(env_, {"", "wav"});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "bd60acb658c79e45.wav");
    EXPECT_EQ(fs::file_size(media() / *empty), 0u);

    // No padding, a line break, a data: prefix: the decoder's text, nothing stored.
    for (const std::string text : {"YWJj ZA", "YWJjZA", "YWJj\nZA==", "data:YWJj"}) {
        auto refused = save_media(env_, {text, "png"});
        ASSERT_FALSE(refused) << text;
        // Compared with the decoder's own message instead of fixed texts: the store has to pass
        // the error on unchanged.
        EXPECT_EQ(refused.error().message, base::base64::decode(text).error().message) << text;
    }
    // The one entry is the wav file from above, so none of the refused texts left anything behind.
    EXPECT_EQ(media_entries(), 1u);
    // The decoder speaks before the missing root does.
    no_root();
    // "YWJjZA" has six characters and lacks the "==" that fills it up to eight. The next call adds
    // the padding, gets past the decoder and so reaches the error about the root.
    EXPECT_EQ(error_of(save_media(env_, {"YWJjZA", "png"})), "Invalid padding");
    EXPECT_EQ(error_of(save_media(env_, {"YWJjZA==", "png"})), "storage root not set");
}

// This store reads the source file itself and takes the extension from its name, where save_media
// is handed both.
TEST_F(MediaLibrary, SaveFromPathNamesByTheSourceExtension) {
    const std::string bytes(3 << 20, 'v');  // more than one hashing piece
    const std::string hash = storage::content_hash_hex(bytes);
    // What follows the last dot counts: "archive.tar.gz" gives "gz", although save_media keeps a
    // "tar.gz" it is given. A name that merely starts with a dot, or ends in one, has no extension
    // and gets "bin".
    const struct {
        std::string file;
        std::string expected;
    } cases[] = {{"Photo.JPG", "jpg"}, {"README", "bin"}, {".hidden", "bin"}, {"archive.tar.gz", "gz"},
                 {"trailing.", "bin"}, {"a..png", "png"}};
    for (const auto& c : cases) {
        put(dir_ / "src" / c.file, bytes);
        auto name = save_media_from_path(env_, {(dir_ / "src" / c.file).string()});
        ASSERT_TRUE(name) << c.file << ": " << name.error().message;
        EXPECT_EQ(*name, hash + "." + c.expected) << c.file;
        EXPECT_EQ(read(media() / *name), bytes);
    }
    // The path store and the base64 store agree.
    put(dir_ / "src" / "small.png", "tiny");
    // Both routes must hash and name alike, or one picture could end up in the library twice.
    auto from_path = save_media_from_path(env_, {(dir_ / "src" / "small.png").string()});
    EXPECT_EQ(from_path.value(), save_media(env_, {base::base64::encode("tiny"), "png"}).value());
    // A ".qnpart" name belongs to a copy still in progress. Once the calls have returned, none may
    // remain.
    for (const auto& entry : fs::directory_iterator(media())) {
        EXPECT_EQ(entry.path().string().find(".qnpart"), std::string::npos) << entry.path();
    }
}

TEST_F(MediaLibrary, SaveFromPathFailuresAndPresentTargets) {
    auto missing = save_media_from_path(env_, {(dir_ / "nothing.png").string()});
    EXPECT_EQ(error_of(missing), "No such file or directory (os error 2)");
    // The library folder is made even though the source cannot be opened. It stays empty.
    EXPECT_TRUE(fs::is_directory(media()));
    EXPECT_EQ(media_entries(), 0u);
    // Opening a directory works on Linux but reading from it fails, hence a different system error
    // than for the missing file.
    EXPECT_EQ(error_of(save_media_from_path(env_, {dir_.string()})), "Is a directory (os error 21)");

    // A folder of the target's name counts as present: nothing is copied.
    put(dir_ / "clip.mp4", "frames");
    const std::string name = storage::content_hash_hex("frames") + ".mp4";
    // Takes the target name with a folder before the store runs. The call reports success by name,
    // and the folder is neither replaced nor filled.
    fs::create_directories(media() / name);
    EXPECT_EQ(save_media_from_path(env_, {(dir_ / "clip.mp4").string()}), name);
    EXPECT_TRUE(fs::is_directory(media() / name));
    EXPECT_EQ(media_entries(), 1u);

    no_root();
    EXPECT_EQ(error_of(save_media_from_path(env_, {(dir_ / "clip.mp4").string()})), "storage root not set");
}

// Both threads work towards the same content name. The 8 MiB make it likely that the two runs
// overlap, and whichever finishes second has to accept the file that is already there.
TEST_F(MediaLibrary, ConcurrentStoresOfOneFileBothSucceed) {
    const std::string bytes(8 << 20, 'c');
    put(dir_ / "big.bin", bytes);
    // Each thread writes its own result, and both are read after the joins, so no lock is needed.
    base::Result<std::string> a, b;
    std::thread first([&] { a = save_media_from_path(env_, {(dir_ / "big.bin").string()}); });
    std::thread second([&] { b = save_media_from_path(env_, {(dir_ / "big.bin").string()}); });
    first.join();
    second.join();
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(*a, *b);
    // One entry means neither a second copy nor a partial file is left.
    EXPECT_EQ(media_entries(), 1u);
}

TEST_F(MediaLibrary, GetMediaPath) {
    auto name = save_media(env_, {base::base64::encode("x"), "png"});
    ASSERT_TRUE(name);
    EXPECT_EQ(get_media_path(env_, {*name}), (media() / *name).string());
    EXPECT_EQ(error_of(get_media_path(env_, {"0000000000000000.png"})), "файл не найден");
    // The name is well formed and exists, but it is a folder, which is answered like a missing
    // file.
    fs::create_directories(media() / "folder.png");
    EXPECT_EQ(error_of(get_media_path(env_, {"folder.png"})), "файл не найден");
    // A link to a file counts as the file.
    fs::create_symlink(media() / *name, media() / "link.png");
    EXPECT_EQ(get_media_path(env_, {"link.png"}), (media() / "link.png").string());

    // Separators, ".." anywhere in the name and a NUL byte are refused. The last name is built
    // with its length because a plain literal would end at the NUL and become a harmless "a".
    const std::string refused[] = {"../x.png", "a/b.png", "a\\b.png", "a..b.png", "", std::string("a\0b", 3)};
    for (const auto& relpath : refused) {
        EXPECT_EQ(error_of(get_media_path(env_, {relpath})), "ссылка на медиа недопустима") << relpath;
    }
    // The text of the name is judged before the root is looked up, so the refusals stay the same
    // without a root. The valid name then gets the error about the root.
    no_root();
    for (const auto& relpath : refused) {
        EXPECT_EQ(error_of(get_media_path(env_, {relpath})), "ссылка на медиа недопустима") << relpath;
    }
    EXPECT_EQ(error_of(get_media_path(env_, {*name})), "storage root not set");
}

}  // namespace
}  // namespace qn::files
