/*
 * Checks how zip and tar archives are unpacked into one flat tool folder, using real archives
 * built in a temporary directory. Each test lays out files, packs them with make_zip or the
 * system's tar, unpacks them, and then compares the returned count, the folder's names and the
 * bytes. Refused archives must leave the folder as it was, which snapshots taken before and after
 * show. A second folder beside the destination holds files that climbing names and links point at,
 * and these must stay untouched. Size limits are tested both through whole archives and by direct
 * calls.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "net/unpack.h"
#include "net_files.h"
#include "net_fixture.h"
#include "zip_maker.h"

namespace qn::net {
namespace {

namespace fs = std::filesystem;

using testing::make_zip;
using testing::read_file;
using testing::write_file;

// Names are sorted because a directory is listed in no fixed order. The order is by byte, so
// capitals come first: TOOL.EXE stands before avcodec-61.dll. Subfolders are listed too, so a
// leftover working folder would show up.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The result is the status from std::system, which the tests only compare with 0 for success.
int sh(const std::string& command) { return std::system(command.c_str()); }

class UnpackTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Both paths are built from dir, so they must stay declared after it: members are initialised
    // in order of declaration.
    fs::path dest = dir / "tools";
    fs::path outside = dir / "outside";
    void SetUp() override {
        fs::create_directories(dest);
        fs::create_directories(outside);
    }
};

TEST_F(UnpackTest, ZipPlacesProgramFilesFlat) {
    const auto archive = dir / "pkg.zip";
    // An older copy is already there, so the test also covers replacing a file.
    write_file(dest / "ffmpeg.exe", "old");
    make_zip(archive, {{"bin/", ""},
                       {"bin/ffmpeg.exe", "FF"},
                       {"bin/ffprobe.exe", "FP"},
                       {"bin/avcodec-61.dll", "AV"},
                       {"doc/readme.txt", "R"},
                       {"BIN/TOOL.EXE", "T1"},
                       {"other/TOOL.EXE", "T2"}});
    auto placed = unzip_archive(archive, dest);
    ASSERT_TRUE(placed) << placed.error().message;
    // The count is of entries placed, not of files left: the two TOOL.EXE entries both count,
    // giving 5 for 4 names. The text file is not a program file and is skipped.
    EXPECT_EQ(*placed, 5u);
    EXPECT_EQ(names_in(dest), (std::vector<std::string>{"TOOL.EXE", "avcodec-61.dll", "ffmpeg.exe", "ffprobe.exe"}));
    EXPECT_EQ(read_file(dest / "ffmpeg.exe"), "FF");
    EXPECT_EQ(read_file(dest / "TOOL.EXE"), "T2");  // the later entry wins

    fs::create_directories(dir / "only");
    // The list of names narrows what is placed and ignores case: FFPROBE.exe picks bin/ffprobe.exe
    // and nothing else.
    auto only = unzip_archive(archive, dir / "only", ProgramNames{{"FFPROBE.exe"}});
    ASSERT_TRUE(only);
    EXPECT_EQ(*only, 1u);
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // The bytes are kept along with the names, so a file overwritten under its old name is noticed
    // as well.
    for (const auto& name : names_in(folder)) out[name] = read_file(folder / name);
    return out;
}

TEST_F(UnpackTest, ZipWithADamagedMemberLeavesTheFolderAsItWas) {
    const auto archive = dir / "damaged.zip";
    write_file(dest / "first.exe", "old first");
    write_file(dest / "notes.txt", "the user's");
    const std::string second(4096, 'S');
    // The damaged member stands in the middle on purpose. By the time it fails, first.exe has
    // already been passed, so the old first.exe survives only if nothing is put in place before
    // every member has been read. The last flag stores the member uncompressed, which lets its
    // bytes be found in the archive below.
    make_zip(archive, {{"bin/first.exe", "new first"}, {"bin/second.exe", second, false, true}, {"bin/third.dll", "T"}});
    // One byte of the stored member changed: its checksum no longer matches.
    std::string bytes = read_file(archive);
    const auto at = bytes.find(second);
    ASSERT_NE(at, std::string::npos);
    // Offset 100 lies well inside the 4096 data bytes, so the headers stay intact and only the
    // checksum can tell.
    bytes[at + 100] = 'X';
    write_file(archive, bytes);

    const auto before = snapshot(dest);
    auto placed = unzip_archive(archive, dest);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().message, "CRC error");
    EXPECT_EQ(snapshot(dest), before);
}

TEST_F(UnpackTest, ZipSkipsHostileEntries) {
    const auto archive = dir / "evil.zip";
    write_file(outside / "victim.exe", "safe");
    fs::create_symlink(outside / "victim.exe", dest / "victim.exe");  // a planted link in the tool folder
    // Names that climb, are absolute, name a drive or use backslashes to climb are skipped one by
    // one, as is the link; the archive as a whole still succeeds. The last name contains dots too,
    // but resolves to good.exe inside the folder, so it is the one entry placed.
    make_zip(archive, {{"../evil.exe", "E"},
                       {"a/../../evil2.exe", "E"},
                       {"/abs.exe", "E"},
                       {"C:/drive.exe", "E"},
                       {"..\\back.exe", "E"},
                       {"link.exe", (outside / "victim.exe").string(), true},
                       {"ok/../good.exe", "G"}});
    auto placed = unzip_archive(archive, dest);
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(*placed, 1u);
    EXPECT_EQ(read_file(dest / "good.exe"), "G");
    EXPECT_FALSE(fs::exists(dir / "evil.exe"));
    EXPECT_FALSE(fs::exists(dir / "evil2.exe"));
    // exists follows links, and the link's target is there, so a link that had been placed would
    // be seen here.
    EXPECT_FALSE(fs::exists(dest / "link.exe"));
    EXPECT_EQ(read_file(outside / "victim.exe"), "safe");

    // The same archive path is written anew, now with an ordinary file whose name is taken by the
    // link in the tool folder.
    make_zip(archive, {{"victim.exe", "E"}});
    auto over_link = unzip_archive(archive, dest);
    ASSERT_TRUE(over_link) << over_link.error().message;  // the planted link is replaced, never written through
    EXPECT_EQ(read_file(outside / "victim.exe"), "safe");
    EXPECT_FALSE(fs::is_symlink(dest / "victim.exe"));
    EXPECT_EQ(read_file(dest / "victim.exe"), "E");
}

TEST_F(UnpackTest, ZipErrors) {
    write_file(dir / "not.zip", "plain text, not an archive");
    auto bad = unzip_archive(dir / "not.zip", dest);
    ASSERT_FALSE(bad);
    // Only the start is compared, as the text in brackets is the detail of the reading error.
    EXPECT_TRUE(bad.error().message.starts_with("архив не читается (")) << bad.error().message;
    EXPECT_EQ(unzip_archive(dir / "none.zip", dest).error().message, "No such file or directory (os error 2)");
    make_zip(dir / "docs.zip", {{"a.txt", "x"}});
    // An archive with nothing to keep is a success with a count of 0, not an error; callers have
    // to look at the count.
    EXPECT_EQ(unzip_archive(dir / "docs.zip", dest).value(), 0u);
}

TEST_F(UnpackTest, TarPlacesDeepFilesFlatAndCleansUp) {
    const auto src = dir / "src";
    write_file(src / "pkg/bin/x64/llama-server.exe", "LS");
    write_file(src / "pkg/lib/ggml.dll", "GG");
    write_file(src / "pkg/README.md", "R");
    // The archive is made by the system's tar, so these tests need that program on the path.
    ASSERT_EQ(sh("tar -czf " + (dir / "pkg.tgz").string() + " -C " + src.string() + " pkg"), 0);
    auto placed = untar_archive(dir / "pkg.tgz", dest);
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(*placed, 2u);
    EXPECT_EQ(names_in(dest), (std::vector<std::string>{"ggml.dll", "llama-server.exe"}));
    // The working folder lies inside the destination during extraction and must be gone
    // afterwards, on success as on failure.
    EXPECT_FALSE(fs::exists(dest / "_untar"));
}

TEST_F(UnpackTest, TarRefusesClimbingAndAbsoluteNames) {
    const auto src = dir / "src";
    write_file(src / "good.exe", "G");
    write_file(src / "evil.exe", "E");
    write_file(src / "abs.exe", "A");
    const std::string tgz = (dir / "climb.tgz").string();
    // The P option keeps leading slashes and climbing names, which tar would otherwise strip while
    // packing. The transforms rename two members, and commas separate their parts because the
    // paths contain slashes. The plain good.exe shows that one ordinary member does not rescue the
    // archive.
    ASSERT_EQ(sh("cd " + src.string() + " && tar -czPf " + tgz + " --transform='s,^evil.exe$,../evil.exe,'" +
                 " --transform='s,^abs.exe$," + outside.string() + "/abs.exe,' evil.exe abs.exe good.exe"),
              0);
    auto placed = untar_archive(tgz, dest);
    // tar skips such members and says so with a failing status: the whole archive is refused.
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().message, "архив не читается (tar: exit code: 2)");
    EXPECT_FALSE(fs::exists(dir / "evil.exe"));
    EXPECT_FALSE(fs::exists(dest / "evil.exe"));
    EXPECT_FALSE(fs::exists(outside / "abs.exe"));
    EXPECT_FALSE(fs::exists(dest / "_untar"));
}

TEST_F(UnpackTest, TarLinksAreNeitherFollowedNorPlaced) {
    const auto src = dir / "src";
    write_file(src / "pkg/good.exe", "G");
    write_file(outside / "victim.exe", "safe");
    // The file's name would qualify as a program file, so it would be placed if the walk went
    // through the folder link.
    write_file(outside / "inner/secret.dll", "S");
    fs::create_symlink(outside, src / "pkg/door");                      // a folder link
    fs::create_symlink(outside / "victim.exe", src / "pkg/victim.exe"); // a file link
    // Following either of these ends in an error, and following the folder loop below would
    // descend into the same folder again and again. The walk has to judge the link itself, not its
    // target.
    fs::create_symlink("loop_b", src / "pkg/loop_a");                    // a loop
    fs::create_symlink("loop_a", src / "pkg/loop_b");
    fs::create_symlink(".", src / "pkg/self");                           // a folder loop
    const std::string tgz = (dir / "links.tgz").string();
    ASSERT_EQ(sh("tar -czf " + tgz + " -C " + src.string() + " pkg"), 0);
    auto placed = untar_archive(tgz, dest);
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(*placed, 1u);
    EXPECT_EQ(names_in(dest), std::vector<std::string>{"good.exe"});
    EXPECT_EQ(read_file(outside / "victim.exe"), "safe");
    EXPECT_TRUE(fs::exists(outside / "inner/secret.dll"));  // not moved out of the linked folder
    EXPECT_FALSE(fs::exists(dest / "_untar"));
}

// The rule of programs without extension: the named program and the shared
// libraries beside it, the program left executable, whatever the archive's
// modes; other programs, documents, links and folders are left.
TEST_F(UnpackTest, ProgramWithLibrariesFromZipAndTar) {
    write_file(outside / "victim.so", "safe");
    const auto src = dir / "src";
    write_file(src / "build/bin/llama-server", "#!/bin/sh\n");
    write_file(src / "build/bin/libggml.so", "G");
    write_file(src / "build/bin/libllama.so.0.1", "L");
    write_file(src / "build/bin/llama-cli", "C");
    write_file(src / "build/README.md", "R");
    // This folder is named like a library, so a rule that looked at names alone would take it for
    // one.
    write_file(src / "build/x.so/inner.txt", "I");
    // Without the execute bit in the packed file, the bit found after unpacking must have been set
    // by the unpacking itself.
    fs::permissions(src / "build/bin/llama-server", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(outside / "victim.so", src / "build/bin/libevil.so");
    ASSERT_EQ(sh("tar -czf " + (dir / "pkg.tgz").string() + " -C " + src.string() + " build"), 0);
    // The zip mirrors the tar's layout, so one set of expectations serves both formats.
    make_zip(dir / "pkg.zip", {{"build/bin/", ""},
                               {"build/bin/llama-server", "#!/bin/sh\n"},
                               {"build/bin/libggml.so", "G"},
                               {"build/bin/libllama.so.0.1", "L"},
                               {"build/bin/llama-cli", "C"},
                               {"build/README.md", "R"},
                               {"build/x.so/", ""},
                               {"build/x.so/inner.txt", "I"},
                               {"build/bin/libevil.so", (outside / "victim.so").string(), true}});
    const auto rule = KeepRule::program_with_libraries("llama-server");
    for (const char* name : {"pkg.tgz", "pkg.zip"}) {
        SCOPED_TRACE(name);
        const fs::path to = dir / (std::string(name) + ".out");
        // Each archive gets its own folder, so files from the first cannot stand in for files
        // missing from the second.
        fs::create_directories(to);
        auto placed = std::string_view(name).ends_with(".tgz") ? untar_archive(dir / name, to, rule)
                                                               : unzip_archive(dir / name, to, rule);
        ASSERT_TRUE(placed) << placed.error().message;
        // Three files are kept: the program, libggml.so and libllama.so.0.1, whose version digits
        // after .so don't stop it from counting as a library.
        EXPECT_EQ(*placed, 3u);
        EXPECT_EQ(names_in(to), (std::vector<std::string>{"libggml.so", "libllama.so.0.1", "llama-server"}));
        // symlink_status looks at the entry itself, so a link to a regular file would not pass.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(to / "llama-server")));
        EXPECT_NE(fs::status(to / "llama-server").permissions() & fs::perms::owner_exec, fs::perms::none);
        EXPECT_EQ(read_file(outside / "victim.so"), "safe");
    }
}

TEST_F(UnpackTest, BrokenTarNamesTheExitStatus) {
    write_file(dir / "broken.tgz", "this is not gzip");
    auto bad = untar_archive(dir / "broken.tgz", dest);
    ASSERT_FALSE(bad);
    // The exit code itself is left out of the comparison; only the form of the message is fixed.
    EXPECT_TRUE(bad.error().message.starts_with("архив не читается (tar: exit code: ")) << bad.error().message;
    EXPECT_FALSE(fs::exists(dest / "_untar"));
}

// A one-member archive whose headers declare `declared` bytes for a member
// of `actual` zeros.
void make_lying_zip(const fs::path& path, const std::string& member, std::size_t actual, std::uint32_t declared) {
    make_zip(path, {{member, std::string(actual, '\0')}});
    std::string bytes = read_file(path);
    // Writes the declared size as four bytes, lowest first, as zip headers keep numbers: 1000 is
    // 0x3E8 and becomes E8 03 00 00.
    auto put32 = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
    };
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    // The uncompressed size is at offset 22 of the local header and at offset 24 of the central
    // directory's record. Both are changed so that they agree with each other, while the
    // compressed size stays true and the data can still be read.
    put32(22);
    // The search runs from the end, since the central directory follows the members' data.
    const auto central = bytes.rfind("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    put32(central + 24);
    write_file(path, bytes);
}

TEST_F(UnpackTest, BombsAndLyingMembersStopBeforeTheDisk) {
    write_file(dest / "old.exe", "old");
    const auto before = snapshot(dest);
    const std::string zeros(160u << 20, '\0');
    // Two members of 160 MiB make the 320 MB in the message: the declared sizes are added up over
    // the archive. Zeros compress to very little, so the archive itself stays small.
    make_zip(dir / "bomb.zip", {{"a.exe", zeros}, {"b.dll", zeros}});
    auto bomb = unzip_archive(dir / "bomb.zip", dest);
    ASSERT_FALSE(bomb);
    EXPECT_TRUE(bomb.error().message.starts_with("архив «bomb.zip» не распакован: его содержимое (320,0 МБ)"))
        << bomb.error().message;
    EXPECT_EQ(snapshot(dest), before);

    // The declared 1000 bytes pass the check on the total, so the 4 MiB of real content can only
    // be caught while it is being copied.
    make_lying_zip(dir / "liar.zip", "bin/liar.exe", 4u << 20, 1000);
    auto liar = unzip_archive(dir / "liar.zip", dest);
    ASSERT_FALSE(liar);
    EXPECT_EQ(liar.error().message, "архив «liar.zip»: файл «bin/liar.exe» больше заявленного размера (1000 байт)");
    EXPECT_EQ(snapshot(dest), before) << "no temporary file is left";
    // Unpacking a single member is held to the same limit and gives the same text as unpacking the
    // whole archive.
    auto one = unzip_member(dir / "liar.zip", "bin/liar.exe", dest / "liar.exe");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().text, liar.error().message);
    EXPECT_EQ(snapshot(dest), before);

    // The copy itself writes no more than the declared size.
    int code = 0;
    zip_t* za = zip_open((dir / "liar.zip").c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(za, nullptr);
    zip_file_t* entry = zip_fopen_index(za, 0, 0);
    ASSERT_NE(entry, nullptr);
    const fs::path out = dir / "copy.bin";
    base::Fd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    auto copied = copy_zip_entry(entry, fd, 1000, "liar.zip", "bin/liar.exe");
    zip_fclose(entry);
    // The entry is closed before its archive, and discarding the archive releases it without
    // writing anything back.
    zip_discard(za);
    EXPECT_FALSE(copied);
    EXPECT_LE(fs::file_size(out), 1000u);
}

TEST_F(UnpackTest, TarBombIsRefusedBeforeExtracting) {
    const auto src = dir / "src";
    write_file(src / "a.exe", "");
    write_file(src / "b.dll", "");
    // Growing an empty file fills it with zeros, so the large content needs no buffer in memory.
    fs::resize_file(src / "a.exe", 160u << 20);
    fs::resize_file(src / "b.dll", 160u << 20);
    ASSERT_EQ(sh("tar -czf " + (dir / "bomb.tgz").string() + " -C " + src.string() + " a.exe b.dll"), 0);
    const auto before = snapshot(dest);
    auto bomb = untar_archive(dir / "bomb.tgz", dest);
    ASSERT_FALSE(bomb);
    EXPECT_TRUE(bomb.error().message.starts_with("архив «bomb.tgz» не распакован: его содержимое (320,0 МБ)"))
        << bomb.error().message;
    EXPECT_FALSE(fs::exists(dest / "_untar"));
    EXPECT_EQ(snapshot(dest), before);
}

TEST_F(UnpackTest, SizeChecks) {
    constexpr std::uint64_t MiB = 1u << 20;
    // The last row asks for all the free space there is. No room is then left for the spare bytes
    // kept on top, so it is refused for space although its ratio is only 1.
    const std::uint64_t free = fs::space(dest).available;
    struct Case {
        std::uint64_t total, packed;
        std::string starts;  // empty: allowed
    } cases[] = {
        {100 * MiB, MiB / 4, ""},  // a small total passes whatever its ratio
        {200 * MiB, MiB, "архив «a.zip» не распакован: его содержимое (200,0 МБ) больше самого архива (1,0 МБ) в 200 раз"},
        {200 * MiB, 100 * MiB, ""},
        {free, free, "архив «a.zip» не распакован: нужно "},
    };
    for (const auto& c : cases) {
        // An allowed row is skipped when the disk is too full for it, since it would then be
        // refused for a real lack of space. The 100 MiB row needs that much free plus the spare
        // bytes.
        if (c.starts.empty() && c.total + kUnpackSpareBytes > free) continue;
        auto checked = check_unpack_size("a.zip", c.total, c.packed, dest);
        if (c.starts.empty()) {
            EXPECT_TRUE(checked) << checked.error().message;
        } else {
            ASSERT_FALSE(checked) << c.total;
            EXPECT_TRUE(checked.error().message.starts_with(c.starts)) << checked.error().message;
        }
    }
    EXPECT_EQ(size_text(512), "512 байт");
    EXPECT_EQ(size_text(3 * MiB + MiB / 2), "3,5 МБ");
}

TEST(SafeRelativeName, Table) {
    const std::pair<const char*, bool> cases[] = {
        {"a/b.exe", true},     {"./a.exe", true},        {"a/../b.exe", true}, {"../a.exe", false},
        {"a/../../b", false},  {"/etc/x", false},        {"C:/x.exe", false},  {"\\\\srv\\x", false},
        {"a\\..\\..\\b", false}, {"", true},
    };
    for (auto [name, ok] : cases) EXPECT_EQ(safe_relative_name(name), ok) << name;
    // The length is given explicitly, because a plain C string would end at the zero byte and only
    // "a" would be tested.
    EXPECT_FALSE(safe_relative_name(std::string_view("a\0b", 3)));
    EXPECT_TRUE(keep_program_file("x.dll"));
    // Only the last extension counts, so .exe in the middle of a name doesn't make it a program.
    EXPECT_FALSE(keep_program_file("x.exe.txt"));
}

}  // namespace
}  // namespace qn::net
