// Collecting into a ZIP and unpacking it again: the archive's entry settings
// as outside tools read them, names, cancellation, the partial file and
// hostile archives.
#include "files/exports/collect2.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "base/json.h"
#include "files_fixture.h"

namespace qn::files {
namespace {

using testing::FilesFixture;
using testing::slurp;

// Output and exit status of a shell command.
std::pair<std::string, int> run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(("LC_ALL=C.UTF-8 " + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    return {out, ::pclose(pipe)};
}

std::string shq(const fs::path& path) { return "'" + path.string() + "'"; }

const CollectNaming& naming() {
    // The project folders' rules in small: enough for the names used here.
    static const CollectNaming n{
        [](std::string_view text) {
            std::string out(text);
            for (char& c : out)
                if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
            return out.empty() ? std::string("Задача") : out;
        },
        [](const fs::path& parent, std::string_view name) {
            fs::path candidate = parent / std::string(name);
            for (int k = 2; fs::exists(candidate); ++k) candidate = parent / (std::string(name) + " (" + std::to_string(k) + ")");
            return candidate;
        }};
    return n;
}

CollectZipArgs zargs(std::string out, std::vector<ZipItem> items, std::vector<ZipDoc> docs,
                     std::optional<std::vector<std::string>> pool = std::nullopt,
                     std::optional<std::string> prefix = std::nullopt) {
    CollectZipArgs a;
    a.job = "j";
    a.out = std::move(out);
    a.items = std::move(items);
    a.docs = std::move(docs);
    a.pool = std::move(pool);
    a.pool_prefix = std::move(prefix);
    return a;
}

struct Events {
    std::vector<base::json::Value> seen;
    Emitter emitter() {
        return [this](const std::string&, const std::string& payload) { seen.push_back(base::json::parse(payload).value()); };
    }
};

class Collect : public FilesFixture {
protected:
    CollectZipReport collect(CollectZipArgs args, const CancelCheck& cancelled = {}, Events* events = nullptr,
                             const std::optional<fs::path>& media = std::nullopt) {
        if (args.out.empty()) args.out = (dir_ / "out" / "Проект.zip").string();
        return collect_zip_start(naming(), media, args, cancelled, events ? events->emitter() : Emitter{});
    }
    ZipItem item(const std::string& name, const std::string& rel, const std::string& bytes = "data") {
        put(dir_ / "src" / name, bytes);
        return {(dir_ / "src" / name).string(), rel};
    }
    std::string names_of(const fs::path& zip) { return run("zipinfo -1 " + shq(zip)).first; }
};

TEST_F(Collect, ArchiveAsOutsideToolsReadIt) {
    Events events;
    auto report = collect(zargs("", {item("a.png", "Проект/media/a.png", std::string(5000, 'x')), item("b.txt", "/Проект//./b.txt")},
                           {{"Проект/Проект.qnd", {{"b", "2"}, {"a", "ё"}}}}),
                          {}, &events);
    ASSERT_TRUE(report.path) << (report.failed.empty() ? "" : report.failed[0].why);
    EXPECT_EQ(*report.path, (dir_ / "out" / "Проект.zip").string());
    EXPECT_EQ(report.copied, 2u);
    EXPECT_EQ(report.bytes, 5004u);
    EXPECT_FALSE(fs::exists(*report.path + ".part"));
    auto [test, status] = run("unzip -t " + shq(*report.path));
    EXPECT_EQ(status, 0) << test;
    const std::string info = run("zipinfo " + shq(*report.path)).first;
    EXPECT_NE(info.find("stor 80-Jan-01 00:00 Проект/media/a.png"), std::string::npos) << info;
    EXPECT_NE(info.find("stor 80-Jan-01 00:00 Проект/b.txt"), std::string::npos) << info;
    EXPECT_NE(info.find("80-Jan-01 00:00 Проект/Проект.qnd"), std::string::npos) << info;
    EXPECT_NE(info.find("defN"), std::string::npos) << info;
    EXPECT_EQ(run("unzip -p " + shq(*report.path) + " Проект/Проект.qnd").first, R"({"a":"ё","b":"2"})");
    ASSERT_EQ(events.seen.size(), 2u);
    EXPECT_EQ(events.seen[0]["file"], "a.png");
    EXPECT_EQ(events.seen[1]["done"], 2);
    EXPECT_EQ(events.seen[1]["bytes"], 5004);
    EXPECT_EQ(events.seen[1]["total_bytes"], 5004);
}

TEST_F(Collect, NamesAreCheckedAndTheCaseFolded) {
    Events events;
    std::vector<ZipItem> items{item("1", "A/x.png"), item("2", "a/X.PNG"), item("3", "../x"), item("4", "a/../b"),
                               item("5", "C:/x"), item("6", "a:b"), item("7", "/a//./b/"), item("8", "ÄB/c")};
    items.push_back(item("9", "äb/C"));
    auto report = collect(zargs("", items, {{".", {}}, {"/", {}}}), {}, &events);
    ASSERT_TRUE(report.path);
    EXPECT_EQ(report.copied, 5u);
    std::vector<std::string> bad;
    for (const auto& f : report.failed) {
        EXPECT_EQ(f.why, kBadEntryNameText);
        bad.push_back(fs::path(f.src).filename().string());
    }
    EXPECT_EQ(bad, (std::vector<std::string>{"3", "4", "5", "6"}));
    // Case twins are kept under free names, reported.
    EXPECT_EQ(names_of(*report.path), "A/x.png\na/X (2).PNG\na/b\nÄB/c\näb/C (2)\n");
    ASSERT_EQ(report.renamed.size(), 2u);
    EXPECT_EQ(report.renamed[0].src, items[1].src);
    EXPECT_EQ(report.renamed[0].name, "a/X (2).PNG");
    EXPECT_EQ(report.renamed[1].name, "äb/C (2)");
    ASSERT_EQ(events.seen.size(), 5u);
    EXPECT_EQ(events.seen[2]["done"], 7) << "skipped and failed items still count";
    EXPECT_EQ(events.seen[4]["total"], 9);
}

TEST_F(Collect, PoolFilesJoinUnderThePrefix) {
    const fs::path media = dir_ / "media";
    put(media / "p.png", "p");
    put(media / "a..png", "x");
    fs::create_directories(media / "folder");
    auto report = collect(zargs("", {}, {}, std::vector<std::string>{"p.png", "x/../p.png", "a..png", "", "folder", "gone.png"},
                           std::string("Проект")),
                          {}, nullptr, media);
    ASSERT_TRUE(report.path);
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(names_of(*report.path), "Проект/.qn/pool/p.png\n");
    auto no_prefix = collect(zargs((dir_ / "o2.zip").string(), {}, {}, std::vector<std::string>{"p.png"}, std::nullopt),
                             {}, nullptr, media);
    EXPECT_EQ(no_prefix.copied, 0u);
}

TEST_F(Collect, MissingSourceIsListedAndTheRestPacked) {
    auto report = collect(zargs("", {{(dir_ / "gone").string(), "gone"}, item("ok", "ok")}, {}));
    ASSERT_TRUE(report.path);
    EXPECT_EQ(report.copied, 1u);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_NE(report.failed[0].why.find("(os error 2)"), std::string::npos);
    EXPECT_EQ(names_of(*report.path), "ok\n");
}

TEST_F(Collect, NonFilesAreListedAndEveryGoodItemKept) {
    const fs::path folder = dir_ / "src" / "folder";
    const fs::path fifo = dir_ / "src" / "pipe";
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<ZipItem> items{item("a1", "P/a.txt", "first"), {folder.string(), "P/folder"}, {fifo.string(), "P/pipe"},
                               item("a2", "P/a.txt", "second"), item("a3", "p/A.TXT", "third"), item("b", "P/b", "bee")};
    items.push_back(item("c", "P/a (2).txt", "taken by a rename"));
    // A FIFO nobody writes to would hold a plain open for ever: the run is
    // given a few seconds and the test ends if it is still going.
    auto done = std::make_shared<std::promise<CollectZipReport>>();
    auto answer = done->get_future();
    std::thread([this, done, items] { done->set_value(collect(zargs("", items, {}))); }).detach();
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "collect_zip hangs on a FIFO";
        std::_Exit(1);
    }
    const CollectZipReport report = answer.get();
    ASSERT_TRUE(report.path) << (report.failed.empty() ? "" : report.failed[0].src + ": " + report.failed[0].why);
    EXPECT_EQ(report.copied, 5u);
    ASSERT_EQ(report.failed.size(), 2u);
    EXPECT_EQ(report.failed[0].src, folder.string());
    EXPECT_EQ(report.failed[0].why, kFolderItemText);
    EXPECT_EQ(report.failed[1].src, fifo.string());
    EXPECT_EQ(report.failed[1].why, kSpecialItemText);
    ASSERT_EQ(report.renamed.size(), 3u);
    EXPECT_EQ(report.renamed[0].name, "P/a (2).txt");
    EXPECT_EQ(report.renamed[1].name, "p/A (3).TXT");
    EXPECT_EQ(report.renamed[2].src, items[6].src);
    EXPECT_EQ(report.renamed[2].name, "P/a (2) (2).txt");
    auto [test, status] = run("unzip -t " + shq(*report.path));
    EXPECT_EQ(status, 0) << test;
    EXPECT_EQ(names_of(*report.path), "P/a.txt\nP/a (2).txt\np/A (3).TXT\nP/b\nP/a (2) (2).txt\n");
    const std::string info = run("zipinfo " + shq(*report.path)).first;
    EXPECT_NE(info.find("5 files"), std::string::npos) << info;
    for (const auto& [entry, content] : std::vector<std::pair<std::string, std::string>>{
             {"P/a.txt", "first"}, {"P/a (2).txt", "second"}, {"p/A (3).TXT", "third"}, {"P/a (2) (2).txt", "taken by a rename"}})
        EXPECT_EQ(run("unzip -p " + shq(*report.path) + " " + shq(entry)).first, content) << entry;
}

TEST_F(Collect, DistinctEntryNames) {
    std::set<std::string> in_use{"a/x.png", "readme", ".hidden", "d.v/file"};
    struct Case {
        std::string name, expected;
    } cases[] = {{"A/X.PNG", "A/X (2).PNG"}, {"a/x.png", "a/x (3).png"}, {"README", "README (2)"},
                 {".hidden", ".hidden (2)"}, {"d.v/FILE", "d.v/FILE (2)"}, {"new.txt", "new.txt"}};
    for (const auto& c : cases) EXPECT_EQ(distinct_entry_name(c.name, in_use), c.expected) << c.name;
}

TEST_F(Collect, CancelDuringALargeFileLeavesNoPartialFile) {
    std::string big(6u << 20, 'b');
    int reads = 0;
    auto report = collect(zargs("", {item("small", "small"), item("big", "big", big)}, {}), [&] { return ++reads > 200; });
    EXPECT_TRUE(report.cancelled);
    EXPECT_FALSE(report.path);
    EXPECT_EQ(report.copied, 1u);
    EXPECT_GT(report.bytes, 4u);
    EXPECT_LT(report.bytes, big.size());
    EXPECT_FALSE(fs::exists(dir_ / "out" / "Проект.zip.part"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "Проект.zip"));
}

TEST_F(Collect, ExistingOutIsKeptAndEmptyArchivesAreValid) {
    put(dir_ / "out" / "Проект.zip", "mine");
    auto report = collect(zargs("", {}, {}));
    ASSERT_TRUE(report.path);
    EXPECT_EQ(*report.path, (dir_ / "out" / "Проект (2).zip").string());
    EXPECT_EQ(slurp(dir_ / "out" / "Проект.zip"), "mine");
    EXPECT_EQ(run("python3 -c \"import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
                  shq(*report.path)).first,
              "0\n");
    put(dir_ / "out" / "Проект (3).zip.part", "stale");
    EXPECT_EQ(collect_free_zip(naming(), {(dir_ / "out").string(), "Проект"}), (dir_ / "out" / "Проект (4).zip").string());
    EXPECT_EQ(collect_free_zip(naming(), {(dir_ / "out").string(), "a/b"}), (dir_ / "out" / "a_b.zip").string());
}

// Long: a sparse source past 4 GiB needs the ZIP64 records.
TEST_F(Collect, SourceOfMoreThanFourGibibytesFits) {
    constexpr std::uint64_t size = 4'400'000'000;  // about 4.1 GiB
    if (fs::space(dir_).available < 2 * size) GTEST_SKIP() << "not enough free space";
    const fs::path big = dir_ / "src" / "big.bin";
    put(big, "head");
    fs::resize_file(big, size);
    auto report = collect(zargs("", {{big.string(), "big.bin"}}, {}));
    ASSERT_TRUE(report.path) << (report.failed.empty() ? "" : report.failed[0].why);
    EXPECT_EQ(report.bytes, size);
    // Python's reader checks the ZIP64 records and the CRC of all 4 GiB ten
    // times faster than unzip -t, whose table-driven CRC was most of the test.
    EXPECT_EQ(run("python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).testzip())\" " + shq(*report.path)).first,
              "None\n");
    EXPECT_NE(run("zipinfo -v " + shq(*report.path)).first.find("4400000000 bytes"), std::string::npos);
}

TEST_F(Collect, EntryNames) {
    EXPECT_EQ(zip_entry_name("/Проект/./media//a.png"), "Проект/media/a.png");
    EXPECT_EQ(zip_entry_name("a\\b\\c"), "a/b/c");
    for (const char* bad : {"", ".", "/", "..", "a/../b", "C:/x", "a:b"}) EXPECT_EQ(zip_entry_name(bad), std::nullopt) << bad;
}

class Unzip : public Collect {
protected:
    // An archive written by Python's zipfile from (name, content) pairs; a
    // name starting with "link:" becomes a symbolic-link entry.
    fs::path python_zip(const std::string& file, const std::vector<std::pair<std::string, std::string>>& entries) {
        const fs::path zip = dir_ / "in" / file;
        fs::create_directories(zip.parent_path());
        std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
        for (const auto& [name, content] : entries) {
            if (name.starts_with("link:")) {
                script += "i=zipfile.ZipInfo(" + base::json::write(base::json::Value(name.substr(5))) +
                          ")\ni.create_system=3\ni.external_attr=(0o120777<<16)\nz.writestr(i," +
                          base::json::write(base::json::Value(content)) + ")\n";
            } else {
                script += "z.writestr(" + base::json::write(base::json::Value(name)) + "," +
                          base::json::write(base::json::Value(content)) + ")\n";
            }
        }
        script += "z.close()\n";
        put(dir_ / "make.py", script);
        auto [out, status] = run("python3 " + shq(dir_ / "make.py") + " " + shq(zip));
        EXPECT_EQ(status, 0) << out;
        return zip;
    }
};

TEST_F(Unzip, CollectedArchiveComesBack) {
    auto packed = collect(zargs("", {item("a.png", "Проект/media/a.png")}, {{"Проект/Проект.qnd", {{"k", "v"}}}},
                           std::nullopt, std::nullopt));
    ASSERT_TRUE(packed.path);
    fs::create_directories(dir_ / "out" / "Проект" / ".qn");  // not a second visible subfolder
    auto first = collect_unzip(naming(), {*packed.path});
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->dir, (dir_ / "out" / "Проект (2)").string());
    EXPECT_EQ(first->files, 2u);
    EXPECT_EQ(first->skipped, 0u);
    EXPECT_EQ(first->file, (dir_ / "out" / "Проект (2)" / "Проект" / "Проект.qnd").string());
    EXPECT_EQ(slurp(*first->file), R"({"k":"v"})");
    auto second = collect_unzip(naming(), {*packed.path});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->dir, (dir_ / "out" / "Проект (3)").string());
}

TEST_F(Unzip, HostileEntriesAreSkipped) {
    const fs::path zip = python_zip("evil.zip", {{"../evil.txt", "e"},
                                                 {"/abs.txt", "e"},
                                                 {"C:/x.txt", "e"},
                                                 {"a/../../x.txt", "e"},
                                                 {"a\\..\\..\\y.txt", "e"},
                                                 {"link:ln", "/etc"},
                                                 {"a/./b.txt", "ok"},
                                                 {"w\\in.txt", "ok"},
                                                 {"empty/", ""},
                                                 {"nulXname", "n"}});
    // A name holding NUL, which neither zipfile nor libzip writes: patched in.
    std::string bytes = slurp(zip);
    for (std::size_t at = 0; (at = bytes.find("nulXname", at)) != std::string::npos; at += 8) bytes[at + 3] = '\0';
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
    auto report = collect_unzip(naming(), {zip.string()});
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->skipped, 7u);
    EXPECT_FALSE(fs::exists(dir_ / "in" / "evil" / "nul name"));
    EXPECT_EQ(report->files, 2u);
    EXPECT_EQ(slurp(dir_ / "in" / "evil" / "a" / "b.txt"), "ok");
    EXPECT_EQ(slurp(dir_ / "in" / "evil" / "w" / "in.txt"), "ok");
    EXPECT_TRUE(fs::is_directory(dir_ / "in" / "evil" / "empty"));
    EXPECT_FALSE(fs::exists(dir_ / "in" / "evil" / "ln"));
    for (const auto& outside : {dir_ / "evil.txt", dir_ / "in" / "evil.txt", dir_ / "x.txt", dir_ / "in" / "x.txt",
                                dir_ / "in" / "y.txt", fs::path("/abs.txt")})
        EXPECT_FALSE(fs::exists(outside)) << outside;
}

TEST_F(Unzip, ProjectFileChoice) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> entries;
        std::optional<std::string> file;
    } cases[] = {
        {{{"a.qnproject", "1"}, {"b.qnd", "2"}}, "b.qnd"},
        {{{"x.QND", "1"}}, "x.QND"},
        {{{".qnd", "1"}}, std::nullopt},
        {{{"one/p.qnd", "1"}, {"two/q.qnd", "2"}}, std::nullopt},
        {{{"top/p.qnproject", "1"}, {".qn/pool/x", "2"}}, "top/p.qnproject"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path zip = python_zip("c" + std::to_string(++n) + ".zip", c.entries);
        auto report = collect_unzip(naming(), {zip.string()});
        ASSERT_TRUE(report) << report.error().message;
        if (c.file) {
            EXPECT_EQ(report->file, (fs::path(report->dir) / *c.file).string());
        } else {
            EXPECT_EQ(report->file, std::nullopt) << n;
        }
    }
}

TEST_F(Unzip, FailuresAnswerTheirErrors) {
    auto missing = collect_unzip(naming(), {(dir_ / "none.zip").string()});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("архив не открылся: ")) << missing.error().message;
    put(dir_ / "in" / "plain.zip", "not a zip at all");
    auto plain = collect_unzip(naming(), {(dir_ / "in" / "plain.zip").string()});
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().message.starts_with("это не архив: ")) << plain.error().message;

    // The third entry's stored bytes damaged: its CRC no longer matches.
    const fs::path zip = python_zip("bad.zip", {{"1.txt", "first"}, {"2.txt", "second"}, {"3.txt", "THIRD-CONTENT"}});
    std::string bytes = slurp(zip);
    const auto at = bytes.find("THIRD-CONTENT");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
    auto damaged = collect_unzip(naming(), {zip.string()});
    ASSERT_FALSE(damaged);
    EXPECT_FALSE(fs::exists(dir_ / "in" / "bad")) << "what was unpacked before the failure is removed";
}

// Archives made by Python: a zip bomb (members of zeros far past the archive's
// size) and a member whose headers declare fewer bytes than it holds.
TEST_F(Unzip, BombsAndLyingMembersStopAndLeaveNothing) {
    fs::create_directories(dir_ / "in");
    put(dir_ / "hostile.py", R"(import zipfile,struct,sys
kind,path=sys.argv[1],sys.argv[2]
z=zipfile.ZipFile(path,'w',zipfile.ZIP_DEFLATED)
if kind=='bomb':
    for n in range(2):
        with z.open('p/zeros%d.bin'%n,'w',force_zip64=True) as f:
            for _ in range(160): f.write(bytes(1<<20))
else:
    z.writestr('p/first.txt','first')
    z.writestr('p/liar.bin',bytes(8<<20))
z.close()
if kind=='liar':
    b=bytearray(open(path,'rb').read())
    info=zipfile.ZipFile(path).getinfo('p/liar.bin')
    struct.pack_into('<I',b,info.header_offset+22,1000)
    cd=b.rfind(b'PK')
    struct.pack_into('<I',b,cd+24,1000)
    open(path,'wb').write(bytes(b))
)");
    struct Case {
        std::string kind;
        std::string message;
    } cases[] = {
        {"bomb", "архив «bomb.zip» не распакован: его содержимое (320,0 МБ) больше самого архива"},
        {"liar", "архив «liar.zip»: файл «p/liar.bin» больше заявленного размера (1000 байт)"},
    };
    for (const auto& c : cases) {
        const fs::path zip = dir_ / "in" / (c.kind + ".zip");
        auto [out, status] = run("python3 " + shq(dir_ / "hostile.py") + " " + c.kind + " " + shq(zip));
        ASSERT_EQ(status, 0) << out;
        auto report = collect_unzip(naming(), {zip.string()});
        ASSERT_FALSE(report) << c.kind;
        EXPECT_TRUE(report.error().message.starts_with(c.message)) << report.error().message;
        EXPECT_FALSE(fs::exists(dir_ / "in" / c.kind)) << c.kind;
    }
}

}  // namespace
}  // namespace qn::files
