// The files area against the system's own tools, in the same run on the same
// files: copy_file_job of a large file against `cp` and `sync`, an import
// (hash and link) against `cat` to /dev/null, and rebuild_file_index over
// many object folders against `find` of their markers. It prints the times
// and ratios and never fails on timing.
//
//   qn_files_bench [--dir FOLDER] [--mb SIZE] [--folders COUNT]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "files/attachments.h"
#include "files/copyjob.h"
#include "files/file_index.h"
#include "files/folders.h"
#include "bench_root.h"
#include "bench_tools.h"
#include "storage/storage.h"

namespace fs = std::filesystem;
using qn::bench::row;
using qn::bench::shell;
using qn::bench::shell_quoted;
using qn::bench::time_ms;

namespace {

// A file of incompressible bytes, synced, so that no copy meets holes.
bool make_file(const fs::path& path, std::size_t megabytes) {
    std::string block(8u << 20, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(block.data() + i, &word, 8);
    }
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < megabytes; written += 8) {
        block[0] = static_cast<char>(written);  // no two blocks alike
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    return out.good() && shell("sync " + shell_quoted(path));
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base = fs::temp_directory_path();
    std::size_t megabytes = 2048;
    int folders = 10000;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        if (flag == "--dir") base = argv[i + 1];
        else if (flag == "--mb") megabytes = static_cast<std::size_t>(std::max(8, std::atoi(argv[i + 1])));
        else if (flag == "--folders") folders = std::max(1, std::atoi(argv[i + 1]));
    }
    megabytes = qn::bench::fit_mib(base, megabytes, 4);
    if (megabytes == 0) return qn::bench::kSkipped;
    auto scratch = qn::bench::make_bench_root(base, "qn-files-bench");
    if (!scratch) return 1;
    const fs::path& dir = scratch->dir;
    const fs::path& root = scratch->root;
    const qn::storage::StorageEnv& env = scratch->env;
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s failed\n", what);
            ++failures;
        }
    };

    const fs::path src = dir / "source.bin";
    check(make_file(src, megabytes), "making the source");
    std::printf("file: %zu MiB in %s\n", megabytes, dir.c_str());

    // Copies, each ending with the data on disk.
    const double job = time_ms([&] { check(qn::files::copy_file_job(src, dir / "job.bin").has_value(), "copy_file_job"); });
    const double cp = time_ms([&] {
        check(shell("cp " + shell_quoted(src) + " " + shell_quoted(dir / "cp.bin") + " && sync " + shell_quoted(dir / "cp.bin")), "cp");
    });
    row("copy_file_job", job, "cp + sync", cp);
    fs::remove(dir / "job.bin");
    fs::remove(dir / "cp.bin");

    // Imports: a new content taken into the store (hash, rename, link), then
    // the same content again (hash, check of the stored copy, link).
    auto folder = qn::files::ensure_object_folder(env, {"bench", "Bench", std::nullopt});
    check(folder.has_value(), "ensure_folder");
    fs::create_hard_link(src, dir / "take.bin");
    const double taken = time_ms([&] {
        check(qn::files::import_attachment(env, {"bench", "big.bin", (dir / "take.bin").string(), true}).has_value(),
              "import with take");
    });
    const double cat = time_ms([&] { check(shell("cat " + shell_quoted(src) + " > /dev/null"), "cat"); });
    row("import_attachment (hash, link)", taken, "cat > /dev/null", cat);
    auto other = qn::files::ensure_object_folder(env, {"bench-2", "Bench 2", std::nullopt});
    check(other.has_value(), "ensure_folder");
    const double known = time_ms([&] {
        check(qn::files::import_attachment(env, {"bench-2", "big.bin", src.string(), false}).has_value(),
              "import of known content");
    });
    row("import_attachment (known content)", known, "cat > /dev/null", cat);

    // The marker walk over many object folders, some nested.
    const fs::path files = root / "files";
    for (int i = 0; i < folders; ++i) {
        const fs::path object = files / ("group " + std::to_string(i % 100)) / ("object " + std::to_string(i));
        fs::create_directories(object);
        std::ofstream(object / ".folder-id") << "id-" << i;
    }
    std::size_t found = 0;
    const double rebuild = time_ms([&] {
        auto index = qn::files::rebuild_file_index(env);
        check(index.has_value(), "rebuild_file_index");
        if (index) found = index->size();
    });
    const double find = time_ms([&] { check(shell("find " + shell_quoted(files) + " -name .folder-id > /dev/null"), "find"); });
    std::printf("object folders: %d made, %zu indexed\n", folders, found);
    row("rebuild_file_index", rebuild, "find -name .folder-id", find);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return failures == 0 ? 0 : 1;
}
