// The ZIP form as the system's own archive tools see it.
#include "projects/work_zip.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/file_io.h"
#include "projects/work_file.h"
#include "projects_fixture.h"

namespace qn::projects {
namespace {

using testing::ProjectsFixture;
using testing::python;
using testing::Ran;
using testing::run_tool;

class WorkZipTest : public ProjectsFixture {};

// getline drops the newline, keeps a last line that lacks one, and gives no lines at all for empty
// text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The three entries cover a short text, a long repetitive one under a non-ASCII name, and an empty
// one, which must be marked as deflate too rather than stored. The fixed date and mode keep the
// archive independent of when and under which umask it is written.
TEST_F(WorkZipTest, EveryEntryIsDeflateDated1980WithMode0644AndNoExtraField) {
    const fs::path path = home_ / "Task.qnproject";
    const Entries entries{{"manifest.json", R"({"kind":"qn-unit"})"},
                          {"areas/Заметки.json", std::string(5000, 'z')},
                          {"empty.txt", ""}};
    ASSERT_EQ(error_of(write_work_file(path, entries)), "ok");

    const Ran listing = run_tool("zipinfo", {path.string()});
    ASSERT_TRUE(listing.ok) << listing.out;
    int rows = 0;
    for (const std::string& line : lines_of(listing.out)) {
        // zipinfo starts the row of a regular file with its mode string, so the leading dash
        // separates entries from the heading and the totals.
        if (!line.starts_with("-")) continue;
        ++rows;
        EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
        EXPECT_NE(line.find(" defN 80-Jan-01 00:00 "), std::string::npos) << line;
    }
    // Without this count the loop would pass when no row matched at all.
    EXPECT_EQ(rows, 3) << listing.out;

    const Ran verbose = run_tool("zipinfo", {"-v", path.string()});
    ASSERT_TRUE(verbose.ok) << verbose.out;
    int extra_fields = 0;
    for (const std::string& line : lines_of(verbose.out)) {
        if (line.find("length of extra field:") == std::string::npos) continue;
        ++extra_fields;
        EXPECT_NE(line.find(" 0 bytes"), std::string::npos) << line;
    }
    EXPECT_EQ(extra_fields, 3);
    EXPECT_NE(verbose.out.find("There is no zipfile comment."), std::string::npos) << verbose.out;

    // The test mode of unzip inflates every entry and compares its checksum, which the listings
    // above don't do.
    const Ran tested = run_tool("unzip", {"-t", path.string()});
    EXPECT_TRUE(tested.ok) << tested.out;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
}

TEST_F(WorkZipTest, AnArchiveWithoutEntriesIsStillAnArchive) {
    const fs::path path = home_ / "Empty.qnproject";
    ASSERT_EQ(error_of(write_work_file(path, {})), "ok");
    // 22 bytes is the size of the end-of-central-directory record without a comment, which is all
    // that an empty archive holds.
    EXPECT_EQ(fs::file_size(path), 22u);
    EXPECT_EQ(entries_at(path), Entries{});
}

// What Python sees of one stored entry: method, checksum, sizes, time and
// the digest of the compressed bytes exactly as they lie in the file.
std::string stored_form(const fs::path& archive, const std::string& name) {
    // The data offset comes from the local header: 30 fixed bytes, then the name and the extra
    // field, whose lengths lie at bytes 26 and 28. With a 16-byte name and no extra field the data
    // starts 46 bytes after the header offset. The central directory's extra length can differ, so
    // it wouldn't do here.
    const std::string program =
        "import sys, zipfile, hashlib, struct\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "i = z.getinfo(sys.argv[2])\n"
        "f = open(sys.argv[1], 'rb')\n"
        "f.seek(i.header_offset)\n"
        "h = f.read(30)\n"
        "n, e = struct.unpack('<HH', h[26:30])\n"
        "f.seek(i.header_offset + 30 + n + e)\n"
        "raw = f.read(i.compress_size)\n"
        "print(i.compress_type, hex(i.CRC), i.compress_size, i.file_size, i.date_time,\n"
        "      hex(i.external_attr), hashlib.sha256(raw).hexdigest())\n";
    const Ran ran = python(program, {archive.string(), name});
    // ASSERT macros need a void function; this one returns a value, so a failure is recorded and
    // the output returned.
    EXPECT_TRUE(ran.ok) << ran.out;
    return ran.out;
}

TEST_F(WorkZipTest, AForeignEntryKeepsItsStoredBytesChecksumAndTimeAcrossARewrite) {
    const fs::path path = home_ / "Task.qnproject";
    const std::string extra(20000, 'e');
    python_zip(path, {{"manifest.json", "old"}, {"notes-extra.json", extra}, {"media.json", "old media"}});
    const std::string before = stored_form(path, "notes-extra.json");
    // Makes sure the entry starts with a date other than the writer's own 1980 one; otherwise a
    // lost time could go unnoticed.
    ASSERT_NE(before.find("(2021, 5, 6, 7, 8, 10)"), std::string::npos) << before;

    ASSERT_EQ(error_of(write_work_file(path, {{"manifest.json", "new"}})), "ok");
    // Equal digests of the compressed bytes show that the entry is carried over as stored.
    // Compressing it anew could give other bytes for the same text.
    EXPECT_EQ(stored_form(path, "notes-extra.json"), before);
    EXPECT_EQ(entries_at(path), (Entries{{"manifest.json", "new"}, {"notes-extra.json", extra}}));
    EXPECT_TRUE(run_tool("unzip", {"-t", path.string()}).ok);

    // An entry the writer supplies replaces the foreign one of that name.
    ASSERT_EQ(error_of(write_work_file(path, {{"notes-extra.json", "mine"}})), "ok");
    // manifest.json goes as well, being an own name that this write doesn't supply.
    EXPECT_EQ(entries_at(path), (Entries{{"notes-extra.json", "mine"}}));
}

// The old contents are JSON under an archive name. They can't be merged, yet they don't stop the
// write either, and their foreign entry is not carried over.
TEST_F(WorkZipTest, AnOldFileThatIsNoArchiveAddsNothing) {
    const fs::path path = home_ / "Task.qnproject";
    put(path, R"({"notes-extra.json":"json form"})");
    ASSERT_EQ(error_of(write_work_file(path, {{"manifest.json", "m"}})), "ok");
    EXPECT_EQ(entries_at(path), (Entries{{"manifest.json", "m"}}));
}

// Archives made by Python: a bomb (zeros far past the archive's own size)
// and members whose headers declare fewer bytes than they hold. Nothing is
// inflated past what the headers declare.
TEST_F(WorkZipTest, BombsAndLyingEntriesStopTheReading) {
    // The bomb holds 200 blocks of 1 MiB zeros, which the message gives as 200,0 МБ. The liar's
    // manifest inflates to 8,388,610 bytes but is patched to declare 1000, both in its local
    // header at offset 22 and in the central directory at offset 24, so the two agree. rfind hits
    // the right directory record because manifest.json is written last.
    const std::string program = R"(import sys, zipfile, struct
kind, path = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
z.writestr('manifest.json' if kind == 'bomb' else 'media.json', '{}')
if kind == 'bomb':
    with z.open('areas/zeros.json', 'w', force_zip64=True) as f:
        for _ in range(200): f.write(bytes(1 << 20))
else:
    z.writestr('manifest.json', b'{' + b' ' * (8 << 20) + b'}')
z.close()
if kind == 'liar':
    b = bytearray(open(path, 'rb').read())
    info = zipfile.ZipFile(path).getinfo('manifest.json')
    struct.pack_into('<I', b, info.header_offset + 22, 1000)
    cd = b.rfind(b'PK\x01\x02')
    struct.pack_into('<I', b, cd + 24, 1000)
    open(path, 'wb').write(bytes(b))
)";
    struct Case {
        std::string kind;
        std::string message;
    } cases[] = {
        {"bomb", "архив «bomb.qnproject» не распакован: его содержимое (200,0 МБ) больше самого архива"},
        {"liar", "архив «liar.qnproject»: файл «manifest.json» больше заявленного размера (1000 байт)"},
    };
    for (const auto& c : cases) {
        const fs::path path = home_ / (c.kind + ".qnproject");
        const Ran made = python(program, {c.kind, path.string()});
        ASSERT_TRUE(made.ok) << made.out;
        auto read = read_work_file(path);
        ASSERT_FALSE(read) << c.kind;
        // Only the beginning is compared, which leaves room for further text after it.
        EXPECT_TRUE(read.error().message.starts_with(c.message)) << read.error().message;
        // The stamp read of the manifest alone stops the same way.
        auto bytes = base::file_io::read_all(path);
        ASSERT_TRUE(bytes);
        // The bytes are moved into the call, so each case reads its file afresh. This path reports
        // no message: refusal shows as an empty result.
        EXPECT_EQ(zip_entry_text(std::move(*bytes), c.kind == "bomb" ? "areas/zeros.json" : "manifest.json"),
                  std::nullopt)
            << c.kind;
    }
}

}  // namespace
}  // namespace qn::projects
