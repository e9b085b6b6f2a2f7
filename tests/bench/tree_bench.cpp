// Project folder moves and placing beside the system's own tools, in the
// same run on equal data:
// - qnproject_move of a tree (5,000 files, 2 GB in all) from /dev/shm to the
//   disk against `cp -a` and `rm -r` of an equal tree (and with `sync`, since
//   the move puts its copy on disk before the old folder goes);
// - projfs_place of a 2 GiB file against `cp` (and `cp` with `sync`).
// It prints and never fails on timing.
//
//   qn_tree_bench [--dir FOLDER] [--mb TREE MB] [--files COUNT] [--file-mib FILE MiB]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "projects/tree/projfs_tree.h"
#include "projects/tree/qnproject_folders.h"
#include "bench_tools.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using qn::bench::shell_quoted;
using qn::bench::row;
using qn::bench::shell;
using qn::bench::time_ms;

namespace {

// Incompressible bytes, no two files alike.
class Filler {
public:
    explicit Filler(std::size_t size) : block_(size, '\0') {
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i + 8 <= block_.size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(block_.data() + i, &word, 8);
        }
    }
    bool write(const fs::path& path, std::size_t bytes) {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t written = 0; written < bytes; written += block_.size()) {
            std::memcpy(block_.data(), &counter_, sizeof counter_);
            ++counter_;
            out.write(block_.data(), static_cast<std::streamsize>(std::min(block_.size(), bytes - written)));
        }
        return out.good();
    }

private:
    std::string block_;
    std::uint64_t counter_ = 0;
};

// `files` files of equal size in folders of 100.
bool make_tree(const fs::path& root, int files, std::size_t total) {
    Filler filler(1u << 20);
    const std::size_t each = total / static_cast<std::size_t>(files);
    for (int i = 0; i < files; ++i) {
        const fs::path folder = root / ("part-" + std::to_string(i / 100));
        fs::create_directories(folder);
        if (!filler.write(folder / ("take-" + std::to_string(i) + ".bin"), each)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base = fs::temp_directory_path();
    std::size_t megabytes = 2000;
    int files = 5000;
    std::size_t file_mib = 2048;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--dir") base = argv[i + 1];
        else if (flag == "--mb") megabytes = static_cast<std::size_t>(std::max(8, std::atoi(argv[i + 1])));
        else if (flag == "--files") files = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--file-mib") file_mib = static_cast<std::size_t>(std::max(8, std::atoi(argv[i + 1])));
    }
    // Two trees at once on the disk and in /dev/shm (MB counted as MiB
    // for the room), three copies of the big file.
    megabytes = std::min(qn::bench::fit_mib(base, megabytes, 2), qn::bench::fit_mib("/dev/shm", megabytes, 2));
    file_mib = qn::bench::fit_mib(base, file_mib, 3);
    if (megabytes == 0 || file_mib == 0) return qn::bench::kSkipped;
    const std::string tag = "qn-tree-bench-" + std::to_string(::getpid());
    const fs::path disk = base / tag;
    const fs::path shm = fs::path("/dev/shm") / tag;
    fs::create_directories(disk);
    fs::create_directories(shm);
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s failed\n", what);
            ++failures;
        }
    };

    const std::size_t bytes = megabytes * 1000 * 1000;
    check(make_tree(shm / "ours" / "Проект", files, bytes), "making the tree");
    check(shell("cp -a " + shell_quoted(shm / "ours") + " " + shell_quoted(shm / "theirs")), "copying the tree");
    std::printf("tree: %d files, %zu MB, /dev/shm -> %s\n", files, megabytes, disk.c_str());

    const double move = time_ms([&] {
        auto moved = qn::projects::qnproject_move({(shm / "ours" / "Проект").string(), (disk / "ours").string(), "Проект"});
        if (!moved) std::fprintf(stderr, "%s\n", moved.error().message.c_str());
        check(moved.has_value(), "qnproject_move");
    });
    const fs::path theirs = shm / "theirs" / "Проект";
    fs::create_directories(disk / "theirs");
    double sync_ms = 0;
    const double cp = time_ms([&] {
        check(shell("cp -a " + shell_quoted(theirs) + " " + shell_quoted(disk / "theirs")), "cp -a");
        sync_ms = time_ms([&] { check(shell("sync -f " + shell_quoted(disk / "theirs")), "sync"); });
        check(shell("rm -r " + shell_quoted(theirs)), "rm -r");
    });
    row("qnproject_move", move, "cp -a + rm -r", cp - sync_ms);
    row("qnproject_move", move, "cp -a + sync + rm -r", cp);
    fs::remove_all(disk / "ours");
    fs::remove_all(disk / "theirs");
    fs::remove_all(shm);

    Filler big(8u << 20);
    const fs::path src = disk / "source.bin";
    check(big.write(src, file_mib << 20) && shell("sync " + shell_quoted(src)), "making the source");
    std::printf("file: %zu MiB\n", file_mib);
    const double place = time_ms([&] {
        auto placed = qn::projects::projfs_place({(disk / "placed").string(), src.string(), false, "bench"});
        check(placed.has_value(), "projfs_place");
    });
    double file_sync = 0;
    const double copy = time_ms([&] {
        check(shell("cp " + shell_quoted(src) + " " + shell_quoted(disk / "cp.bin")), "cp");
        file_sync = time_ms([&] { check(shell("sync " + shell_quoted(disk / "cp.bin")), "sync"); });
    });
    row("projfs_place", place, "cp", copy - file_sync);
    row("projfs_place", place, "cp + sync", copy);

    fs::remove_all(disk);
    return failures == 0 ? 0 : 1;
}
