// Collecting into a ZIP and unpacking it again: the archive's entry settings
// as outside tools read them, names, cancellation, the partial file and
// hostile archives.
#include "files/exports/collect2.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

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
    EXPECT_EQ(report.copied, 3u);
    std::vector<std::string> bad;
    for (const auto& f : report.failed) {
        EXPECT_EQ(f.why, kBadEntryNameText);
        bad.push_back(fs::path(f.src).filename().string());
    }
    EXPECT_EQ(bad, (std::vector<std::string>{"3", "4", "5", "6"}));
    EXPECT_EQ(names_of(*report.path), "A/x.png\na/b\nÄB/c\n");
    ASSERT_EQ(events.seen.size(), 3u);
    EXPECT_EQ(events.seen[1]["done"], 7) << "skipped and failed items still count";
    EXPECT_EQ(events.seen[2]["total"], 9);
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
    auto [test, status] = run("unzip -t " + shq(*report.path));
    EXPECT_EQ(status, 0) << test;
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
    EXPECT_EQ(slurp(dir_ / "in" / "bad" / "1.txt"), "first");
    EXPECT_EQ(slurp(dir_ / "in" / "bad" / "2.txt"), "second");
}

}  // namespace
}  // namespace qn::files
