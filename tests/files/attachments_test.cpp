// The attachment commands on a temporary storage root: content stored once,
// visible files as hard links (copies across file systems), references,
// edits in place, the trash, and concurrent imports.
#include "files/attachments.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "files/trash.h"
#include "files_fixture.h"
#include "storage/fingerprint.h"

namespace qn::files {
namespace {

using testing::FilesFixture;

// Works on two objects, A and B, whose folders lie in the files area. The helpers wrap the
// commands and look behind them, at the references and at the stored blobs.
class Attachments : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        a_ = folder_of("A");
        b_ = folder_of("B");
    }

    // A file to import, made outside the files area.
    fs::path source(const std::string& name, const std::string& bytes) {
        // The same name overwrites the earlier source, which the steps below use by calling it
        // "in" again and again.
        const fs::path path = dir_ / "src" / name;
        put(path, bytes);
        return path;
    }
    base::Result<AttachmentEntry> import(const std::string& object, const std::string& name, const fs::path& from,
                                         bool take = false) {
        return import_attachment(env_, {object, name, from.string(), take});
    }
    base::Result<AttachmentEntry> save(const std::string& object, const std::string& name, const std::string& bytes) {
        // The command takes Base64, so plain bytes are encoded here. Tests of the decoding call
        // save_attachment directly.
        return save_attachment(env_, {object, name, base::base64::encode(bytes)});
    }
    // A blob's name is the hash of its content plus the extension, kept in its letter case.
    // Callers pass "bin" for names without one.
    static std::string blob_of(const std::string& bytes, const std::string& extension) {
        return storage::content_hash_hex(bytes) + "." + extension;
    }
    AttachmentRefs refs() const { return attachments_refs_read(files_); }
    std::set<std::string> blobs() const {
        std::set<std::string> out;
        // Throws if the folder does not exist, so something must have been stored before. The
        // reference table lies in the same folder and is not a blob.
        for (const auto& item : fs::directory_iterator(files_ / "_attachments")) {
            if (item.path().filename() != "_refs.json") out.insert(item.path().filename().string());
        }
        return out;
    }
    // Both numbers are needed: inode numbers are unique only within one file system.
    static bool same_inode(const fs::path& x, const fs::path& y) {
        struct stat sx {}, sy {};
        return ::stat(x.c_str(), &sx) == 0 && ::stat(y.c_str(), &sy) == 0 && sx.st_ino == sy.st_ino &&
               sx.st_dev == sy.st_dev;
    }
    static std::set<std::string> name_set(const fs::path& folder) {
        const auto names = names_in(folder);
        return {names.begin(), names.end()};
    }

    fs::path a_;
    fs::path b_;
};

// The steps build on each other in one storage root, so their order matters: an answer depends on
// what the earlier steps left in the folder.
TEST_F(Attachments, ContentIsStoredOnceAndShownUnderFreeNames) {
    const std::string photo = "JPEG bytes";
    const std::string photo_blob = blob_of(photo, "jpg");
    const fs::path src = source("photo.jpg", photo);

    struct Step {
        const char* what;
        std::string object;
        std::string name;
        std::string bytes;
        AttachmentEntry answer;
    };
    // Equal content in one object is answered with the name it already has, so copy.jpg yields
    // photo.jpg. A taken name gets its number after the extension. The extension is part of the
    // blob's name, so the same photo as .JPG makes a second blob.
    const Step steps[] = {
        {"first import", "A", "photo.jpg", photo, {"photo.jpg", photo.size(), photo_blob}},
        {"the same bytes twice", "A", "photo.jpg", photo, {"photo.jpg", photo.size(), photo_blob}},
        {"the same bytes under another name", "A", "copy.jpg", photo, {"photo.jpg", photo.size(), photo_blob}},
        {"another file under a taken name", "A", "photo.jpg", "other", {"photo.jpg (2)", 5, blob_of("other", "jpg")}},
        {"the same bytes in another object", "B", "photo.jpg", photo, {"photo.jpg", photo.size(), photo_blob}},
        {"another letter case is another blob", "A", "photo.JPG", photo, {"photo.JPG", photo.size(), blob_of(photo, "JPG")}},
        {".env has no extension", "A", ".env", "KEY=1", {".env", 5, blob_of("KEY=1", "bin")}},
        {"no name", "A", "", "", {"Без названия", 0, blob_of("", "bin")}},
        {"a name that needs cleaning", "A", "итог: 2024?.pdf", "%PDF", {"итог_ 2024_.pdf", 4, blob_of("%PDF", "pdf")}},
    };
    for (const Step& step : steps) {
        const fs::path from = source("in", step.bytes);
        auto entry = import(step.object, step.name, from);
        ASSERT_TRUE(entry.has_value()) << step.what << ": " << entry.error().message;
        EXPECT_EQ(*entry, step.answer) << step.what;
        EXPECT_TRUE(fs::exists(from)) << step.what << ": without take the source stays";
    }
    EXPECT_EQ(name_set(a_), (std::set<std::string>{".folder-id", "photo.jpg", "photo.jpg (2)", "photo.JPG", ".env",
                                                   "Без названия", "итог_ 2024_.pdf"}));
    // Nine imports leave six blobs: the photo as jpg and as JPG, "other", the .env text, the empty
    // content and the PDF.
    EXPECT_EQ(blobs().size(), 6u);
    EXPECT_TRUE(same_inode(a_ / "photo.jpg", b_ / "photo.jpg"));
    EXPECT_TRUE(same_inode(a_ / "photo.jpg", files_ / "_attachments" / photo_blob));
    EXPECT_EQ(refs().at("A::photo.jpg"), photo_blob);
    EXPECT_EQ(refs().at("B::photo.jpg"), photo_blob);
    EXPECT_FALSE(refs().contains("A::copy.jpg"));
    // Six keys belong to A and one to B. The repeated photo added none.
    EXPECT_EQ(refs().size(), 7u);

    // The listing: every file but the marker, with its key's blob.
    put(a_ / "by hand.txt", "12345678");
    // A folder in the object's folder is not an attachment and must not be listed.
    fs::create_directories(a_ / "sub");
    auto listed = list_attachments(env_, {"A"});
    ASSERT_TRUE(listed.has_value());
    std::map<std::string, AttachmentEntry> by_name;
    for (const auto& entry : *listed) by_name[entry.name] = entry;
    // The six imported files and the one placed by hand, which has no key and so shows an empty
    // hash.
    EXPECT_EQ(by_name.size(), 7u);
    EXPECT_EQ(by_name["by hand.txt"], (AttachmentEntry{"by hand.txt", 8, ""}));
    EXPECT_EQ(by_name["photo.jpg (2)"], (AttachmentEntry{"photo.jpg (2)", 5, blob_of("other", "jpg")}));
    EXPECT_FALSE(by_name.contains("sub"));

    // Reading back, in Base64.
    EXPECT_EQ(read_attachment(env_, {"A", "photo.jpg"}).value(), base::base64::encode(photo));
    EXPECT_EQ(read_attachment(env_, {"A", "Без названия"}).value(), "");
    EXPECT_EQ(error_of(read_attachment(env_, {"A", "nothing"})), "No such file or directory (os error 2)");
}

TEST_F(Attachments, NamesAndObjectsAreCheckedBeforeTheDiskIsTouched) {
    // Two dots are refused anywhere in a name, not just as the whole of it. The last entry is
    // built with its length, because a plain literal would end at the zero byte.
    for (const std::string& bad : std::vector<std::string>{"", "a/b", "a\\b", "..", "x..y", std::string("a\0b", 3)}) {
        EXPECT_EQ(error_of(read_attachment(env_, {"A", bad})), kBadNameText) << bad;
        EXPECT_EQ(error_of(delete_attachment(env_, {"A", bad})), kBadNameText) << bad;
        EXPECT_EQ(error_of(rename_attachment(env_, {"A", bad, "x"})), kBadNameText) << bad;
        EXPECT_EQ(error_of(move_attachment(env_, {"A", "B", bad})), kBadNameText) << bad;
    }
    // The colon is accepted in an existing name, although an import replaces it with an underscore
    // in a new one.
    for (const std::string good : {".folder-id", "a.b.c", "файл:1"}) EXPECT_TRUE(validate_attachment_name(good)) << good;

    const fs::path src = source("photo.jpg", "x");
    // The object is looked up before the source is touched, so even an import allowed to take the
    // file leaves it there when the object is unknown.
    EXPECT_EQ(error_of(import("nobody", "photo.jpg", src, true)), kFolderMissingText);
    EXPECT_TRUE(fs::exists(src)) << "the source is untouched even with take";
    EXPECT_EQ(error_of(list_attachments(env_, {"nobody"})), kFolderMissingText);
    EXPECT_EQ(error_of(import("A", "x", dir_ / "missing")), "No such file or directory (os error 2)");
    EXPECT_EQ(error_of(import("A", "x", dir_)), "Is a directory (os error 21)");
    // None of the failed imports above got as far as creating the store for blobs.
    EXPECT_FALSE(fs::exists(files_ / "_attachments"));

    // Opening a pipe for reading waits for a writer. The import must see that it is no regular
    // file and refuse it instead of hanging.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(error_of(import("A", "x", dir_ / "fifo")), "Invalid argument (os error 22)") << "a pipe would block";
}

TEST_F(Attachments, SaveDecodesStrictlyFirst) {
    auto saved = save_attachment(env_, {"A", "note.txt", "QUJD"});
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (AttachmentEntry{"note.txt", 3, blob_of("ABC", "txt")}));
    EXPECT_EQ(read(a_ / "note.txt"), "ABC");
    // The decoder forgives nothing: a line break is symbol 10, here at offset 4; two letters
    // without their padding are refused; and a padding sign, symbol 61, may not stand in the
    // middle of the text.
    const std::pair<const char*, const char*> refusals[] = {
        {"QUJD\n", "Invalid symbol 10, offset 4."},
        {"QQ", "Invalid padding"},
        {"QQ==QQ==", "Invalid symbol 61, offset 2."},
    };
    for (const auto& [text, error] : refusals) {
        EXPECT_EQ(error_of(save_attachment(env_, {"A", "bad.txt", text})), error) << text;
        // An unknown object gives the same decoding error, which proves the order. The valid text
        // at the end of this test then reaches the object check.
        EXPECT_EQ(error_of(save_attachment(env_, {"nobody", "bad.txt", text})), error) << "decoded before anything else";
    }
    EXPECT_FALSE(fs::exists(a_ / "bad.txt"));
    EXPECT_EQ(error_of(save_attachment(env_, {"nobody", "x", "QUJD"})), kFolderMissingText);
}

TEST_F(Attachments, TakeMovesOrDeletesTheSource) {
    const fs::path first = source("one.bin", "content");
    ASSERT_TRUE(import("A", "one.bin", first, true).has_value());
    EXPECT_FALSE(fs::exists(first));
    // The same content from a second source, for another object. The blob exists by now, so this
    // file has nothing to add but must still disappear.
    const fs::path again = source("again.bin", "content");
    ASSERT_TRUE(import("B", "one.bin", again, true).has_value());
    EXPECT_FALSE(fs::exists(again)) << "stored already: the source is only deleted";
    EXPECT_EQ(blobs().size(), 1u);
}

TEST_F(Attachments, FolderImportTakesFilesInNameOrder) {
    const fs::path dir = dir_ / "drop";
    put(dir / "b.txt", "bee");
    put(dir / "a.txt", "ay");
    put(dir / ".hidden", "h");
    put(dir / "sub" / "deep.txt", "no");
    // Links are passed over, as are subfolders with what they contain. A hidden file is an
    // ordinary file here.
    fs::create_symlink(dir / "a.txt", dir / "link.txt");
    // Take is left open, which means no: the sources are still there afterwards.
    auto imported = import_folder(env_, {"A", dir.string(), std::nullopt});
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    std::vector<std::string> names;
    for (const auto& entry : *imported) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.txt", "b.txt"}));
    EXPECT_TRUE(fs::exists(dir / "a.txt"));

    fs::create_directories(dir_ / "empty");
    // With no file to import, the unknown object goes unnoticed and the answer is an empty list.
    // One file is enough to bring the error, as the next check shows.
    EXPECT_TRUE(import_folder(env_, {"nobody", (dir_ / "empty").string(), true})->empty());
    EXPECT_EQ(error_of(import_folder(env_, {"nobody", dir.string(), true})), kFolderMissingText);
    EXPECT_EQ(error_of(import_folder(env_, {"A", (dir_ / "missing").string(), true})),
              "No such file or directory (os error 2)");
}

TEST_F(Attachments, RenameMovesTheKeyWithTheFile) {
    ASSERT_TRUE(save("A", "a.txt", "one").has_value());
    ASSERT_TRUE(save("A", "b.txt", "two").has_value());
    // The new name is cleaned like that of an import, and the cleaned name is the one returned and
    // used in the key.
    EXPECT_EQ(rename_attachment(env_, {"A", "a.txt", "a?.txt"}).value(), "a_.txt");
    EXPECT_EQ(refs().at("A::a_.txt"), blob_of("one", "txt"));
    EXPECT_FALSE(refs().contains("A::a.txt"));
    // A rename does not overwrite: the name is taken, so the file gets a number and the other one
    // keeps its content.
    EXPECT_EQ(rename_attachment(env_, {"A", "a_.txt", "b.txt"}).value(), "b.txt (2)");
    EXPECT_EQ(read(a_ / "b.txt"), "two");
    // Outer spaces and the final dot are cleaned away, which leaves the present name. The file
    // must not count itself as a taken name and become b.txt (2).
    EXPECT_EQ(rename_attachment(env_, {"A", "b.txt", " b.txt. "}).value(), "b.txt") << "cleans to itself";
    EXPECT_EQ(error_of(rename_attachment(env_, {"A", "gone.txt", "x"})), kFileGoneText);

    put(a_ / "loose.txt", "x");
    // Kept to show that renaming a file without a key leaves the reference table as it was, byte
    // for byte.
    const std::string before = read(files_ / "_attachments" / "_refs.json");
    EXPECT_EQ(rename_attachment(env_, {"A", "loose.txt", "tight.txt"}).value(), "tight.txt");
    EXPECT_EQ(read(files_ / "_attachments" / "_refs.json"), before) << "no key, no write";
}

TEST_F(Attachments, MoveAndDeleteSendTheLastReferenceToTheTrash) {
    const std::string blob = blob_of("shared", "png");
    // Both objects now show one blob through two keys. The blob may go to the trash only when the
    // last key is gone.
    ASSERT_TRUE(save("A", "pic.png", "shared").has_value());
    ASSERT_TRUE(save("B", "pic.png", "shared").has_value());
    folder_of("C");

    // The object X does not exist, yet the move succeeds: equal objects are answered before
    // anything is looked up.
    EXPECT_EQ(move_attachment(env_, {"X", "X", "whatever"}).value(), "whatever") << "one object: nothing to do";
    // The target already shows this content: the source only goes.
    EXPECT_EQ(move_attachment(env_, {"A", "B", "pic.png"}).value(), "pic.png");
    EXPECT_FALSE(fs::exists(a_ / "pic.png"));
    EXPECT_EQ(name_set(b_), (std::set<std::string>{".folder-id", "pic.png"}));
    EXPECT_FALSE(refs().contains("A::pic.png"));
    // To an object without it: a link to the same file.
    EXPECT_EQ(move_attachment(env_, {"B", "C", "pic.png"}).value(), "pic.png");
    EXPECT_TRUE(same_inode(files_ / "C" / "pic.png", files_ / "_attachments" / blob));
    // The whole table is compared: after both moves a single key is left, the one in C.
    EXPECT_EQ(refs(), (AttachmentRefs{{"C::pic.png", blob}}));
    EXPECT_EQ(error_of(move_attachment(env_, {"B", "C", "pic.png"})), kFileGoneText);
    EXPECT_EQ(error_of(move_attachment(env_, {"C", "nobody", "pic.png"})), kFolderMissingText);

    ASSERT_TRUE(save("A", "copy.png", "shared").has_value());
    // Removes one of two keys. The blob stays because C still names it, and the trash folder is
    // not even created.
    ASSERT_TRUE(delete_attachment(env_, {"A", "copy.png"}).has_value());
    EXPECT_TRUE(fs::exists(files_ / "_attachments" / blob)) << "another key still names it";
    EXPECT_FALSE(fs::exists(files_ / "_trash"));

    // This was the last key, so the blob leaves the store for the trash under the same name, and
    // its time is recorded beside it.
    ASSERT_TRUE(delete_attachment(env_, {"C", "pic.png"}).has_value());
    EXPECT_FALSE(fs::exists(files_ / "_attachments" / blob));
    EXPECT_EQ(read(files_ / "_trash" / blob), "shared");
    EXPECT_EQ(trash_meta_read(files_), (TrashMeta{{blob, "2026-03-01T09:15:02.500+00:00"}}));
    EXPECT_TRUE(refs().empty());

    EXPECT_EQ(error_of(delete_attachment(env_, {"C", "pic.png"})), "No such file or directory (os error 2)");
    // A file without a key has no blob to keep, so deleting it adds nothing to the trash.
    put(files_ / "C" / "loose", "x");
    ASSERT_TRUE(delete_attachment(env_, {"C", "loose"}).has_value());
    EXPECT_EQ(trash_meta_read(files_).size(), 1u);
}

// A visible file is the blob's own inode: an edit in place changes both.
TEST_F(Attachments, EditedContentIsNeverMistakenForTheOriginal) {
    const std::string original = "original bytes";
    const std::string blob = blob_of(original, "txt");
    ASSERT_TRUE(import("A", "doc.txt", source("doc.txt", original)).has_value());
    put(a_ / "doc.txt", "edited in place!");  // same inode: the blob is edited too
    ASSERT_EQ(read(files_ / "_attachments" / blob), "edited in place!");

    // Importing the original bytes into another object gives them back.
    auto entry = import("B", "doc.txt", source("doc.txt", original));
    ASSERT_TRUE(entry.has_value()) << entry.error().message;
    // The stored blob no longer matched its name, so it could not be reused. Afterwards the name
    // holds the original again while A keeps its edit, which is possible only if the blob became a
    // new file and was not rewritten in place.
    EXPECT_EQ(read(b_ / "doc.txt"), original);
    EXPECT_EQ(read(files_ / "_attachments" / blob), original);
    EXPECT_EQ(read(a_ / "doc.txt"), "edited in place!") << "the edited file keeps its bytes";
    // Again into A, which shows the edited file under the key: a new file.
    EXPECT_EQ(import("A", "doc.txt", source("doc.txt", original))->name, "doc.txt (2)");
    // By now A does show the original, as doc.txt (2), so saving the same bytes finds that file
    // and makes no third one.
    EXPECT_EQ(save("A", "doc.txt", original)->name, "doc.txt (2)");

    // An editor that writes a new file: the blob keeps the original, and a
    // move onto an object showing the original keeps the edit.
    fs::remove(b_ / "doc.txt");
    // B's file was deleted behind the program's back while its key remained. The import must put
    // the file back under its name and not trust the key.
    ASSERT_TRUE(import("B", "doc.txt", source("doc.txt", original)).has_value());
    // Removing it first makes the next write create a new inode. Writing straight into the file
    // would change the blob as well.
    fs::remove(a_ / "doc.txt (2)");
    put(a_ / "doc.txt (2)", "edited by replacing");
    // By its key, the source has the same blob that B already shows. Going by the key alone, the
    // move would drop the source and lose the edit, so the actual content has to decide.
    auto moved = move_attachment(env_, {"A", "B", "doc.txt (2)"});
    ASSERT_TRUE(moved.has_value()) << moved.error().message;
    EXPECT_EQ(*moved, "doc.txt (2)");
    EXPECT_EQ(read(b_ / "doc.txt (2)"), "edited by replacing");
    EXPECT_EQ(read(b_ / "doc.txt"), original);
}

TEST_F(Attachments, AnotherFileSystemGetsFullCopiesWithTheSameAnswers) {
    const fs::path shm = "/dev/shm";
    struct stat here {}, there {};
    // The test needs two different devices, because hard links work within a single file system
    // and would hide the copying.
    if (::stat(shm.c_str(), &there) != 0 || ::stat(dir_.c_str(), &here) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    char pattern[] = "/dev/shm/qn-files-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable array and not a
    // literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path other = pattern;
    ASSERT_TRUE(point_folder_to(env_, {"S", other.string()}).has_value());

    const std::string bytes = "across devices";
    auto entry = import("S", "x.dat", source("x.dat", bytes), true);
    ASSERT_TRUE(entry.has_value()) << entry.error().message;
    EXPECT_EQ(*entry, (AttachmentEntry{"x.dat", bytes.size(), blob_of(bytes, "dat")}));
    EXPECT_EQ(read(other / "x.dat"), bytes);
    // Equal content but two separate files: no link is possible between the devices.
    EXPECT_FALSE(same_inode(other / "x.dat", files_ / "_attachments" / entry->hash));
    // Without a shared inode, the existing copy can be found only by comparing its bytes.
    EXPECT_EQ(import("S", "y.dat", source("y.dat", bytes))->name, "x.dat") << "the copy is recognised by content";
    // The copy is written under a .qnpart name first. That partial file must be gone once the
    // import has finished.
    EXPECT_FALSE(fs::exists(other / "x.dat.qnpart"));
    // Moves out of the other file system and then back into it, so both directions have to copy.
    EXPECT_EQ(move_attachment(env_, {"S", "A", "x.dat"}).value(), "x.dat");
    EXPECT_EQ(read(a_ / "x.dat"), bytes);
    EXPECT_EQ(move_attachment(env_, {"A", "S", "x.dat"}).value(), "x.dat");
    EXPECT_EQ(read(other / "x.dat"), bytes);
    EXPECT_FALSE(fs::exists(a_ / "x.dat"));
    // This folder lies outside the fixture's temporary one, so the test removes it by itself.
    fs::remove_all(other);
}

TEST_F(Attachments, ConcurrentImportsLoseNoKey) {
    constexpr int kThreads = 16;
    // All sources are written before the first thread starts, so the threads compete over the
    // import alone.
    std::vector<fs::path> sources;
    for (int i = 0; i < kThreads; ++i) {
        // Half of them share content, so blobs are placed and reused at once.
        sources.push_back(source("f" + std::to_string(i), "content " + std::to_string(i % 8)));
    }
    // Each thread writes only to its own slot, so no lock is needed, and the messages are checked
    // after the join.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto entry = import("A", "file" + std::to_string(i) + ".txt", sources[static_cast<std::size_t>(i)]);
            if (!entry) failures[static_cast<std::size_t>(i)] = entry.error().message;
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "");
    // Equal content in one object is one attachment: 8 keys, 8 files, 8 blobs.
    const AttachmentRefs now = refs();
    EXPECT_EQ(now.size(), 8u);
    // Hashes each visible file again: a key must name the blob of the very content shown under it.
    // The first three characters cut off are the "A::" prefix.
    for (const auto& [key, blob] : now) {
        ASSERT_TRUE(key.starts_with("A::"));
        EXPECT_EQ(storage::file_content_hash_hex(a_ / key.substr(3)).value() + ".txt", blob);
    }
    EXPECT_EQ(blobs().size(), 8u);
    // The eight files and the .folder-id marker.
    EXPECT_EQ(names_in(a_).size(), 9u);
    // Partial files must not remain either, even where two threads placed the same blob at once.
    for (const auto& name : names_in(files_ / "_attachments")) EXPECT_FALSE(name.ends_with(".qnpart")) << name;
}

}  // namespace
}  // namespace qn::files
