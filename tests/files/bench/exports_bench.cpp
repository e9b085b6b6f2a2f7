// Collecting and unpacking against the system's zip tools, and a repeated
// export copy against cp, in the same run on the same files:
// - collect_zip of item files (2 GiB by default) against `zip -0 -r`;
// - collect_unzip of that archive against `unzip -q`;
// - a second export_copy over 10,000 unchanged small files against
//   `cp -a -u` of the same tree.
// It prints the times and ratios and never fails on timing.
//
//   qn_exports_bench [--dir FOLDER] [--mb SIZE] [--files COUNT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "bench/bench_tools.h"
#include "files/exports/collect2.h"
#include "files/exports/export_copy.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace f = qn::files;

namespace {

struct Options {
    fs::path dir = fs::temp_directory_path();
    std::size_t megabytes = 2048;
    std::size_t files = 10'000;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--dir") o.dir = fs::absolute(argv[i + 1]);
        if (key == "--mb") o.megabytes = static_cast<std::size_t>(std::atol(argv[i + 1]));
        if (key == "--files") o.files = static_cast<std::size_t>(std::atol(argv[i + 1]));
    }
    return o;
}

double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

void write_file(const fs::path& path, std::size_t bytes, unsigned seed) {
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    std::ofstream(path, std::ios::binary) << data;
}

const f::CollectNaming naming{[](std::string_view t) { return std::string(t); },
                              [](const fs::path& parent, std::string_view name) {
                                  fs::path p = parent / std::string(name);
                                  for (int n = 2; fs::exists(p); ++n)
                                      p = parent / (std::string(name) + " (" + std::to_string(n) + ")");
                                  return p;
                              }};

void print(const char* what, double ours, double theirs, const char* tool) {
    std::printf("%-34s %8.3f s   %-14s %8.3f s   ratio %.2f\n", what, ours, tool, theirs, theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    // The tree, both archives and both unpacked trees.
    o.megabytes = qn::bench::fit_mib(o.dir, o.megabytes, 5);
    if (o.megabytes == 0) return qn::bench::kSkipped;
    const fs::path work = o.dir / ("qn-exports-bench-" + std::to_string(qn::base::file_io::process_id()));
    fs::create_directories(work / "tree" / "Проект");

    // Item files of 64 MiB each (the last one shorter).
    std::vector<f::ZipItem> items;
    const std::size_t piece = 64u << 20;
    std::size_t left = o.megabytes << 20;
    for (unsigned n = 0; left > 0; ++n) {
        const std::size_t bytes = std::min(piece, left);
        const fs::path file = work / "tree" / "Проект" / ("item-" + std::to_string(n) + ".bin");
        write_file(file, bytes, n);
        items.push_back({file.string(), "Проект/" + file.filename().string()});
        left -= bytes;
    }
    shell("sync");

    f::CollectZipArgs args;
    args.job = "bench";
    args.out = (work / "ours.zip").string();
    args.items = items;
    const double collect = seconds([&] { (void)f::collect_zip_start(naming, std::nullopt, args, {}, {}); });
    const double zip = seconds([&] { shell("cd " + q(work / "tree") + " && zip -0 -r -q " + q(work / "theirs.zip") + " ."); });
    print("collect_zip", collect, zip, "zip -0 -r");

    fs::create_directories(work / "theirs-unzip");
    const double unzip_ours = seconds([&] { (void)f::collect_unzip(naming, {(work / "ours.zip").string()}); });
    const double unzip_theirs =
        seconds([&] { shell("unzip -q " + q(work / "ours.zip") + " -d " + q(work / "theirs-unzip")); });
    print("collect_unzip", unzip_ours, unzip_theirs, "unzip -q");

    // Many small unchanged files: the second run only compares.
    f::ExportCopyArgs copy{"bench-copy", {}};
    for (std::size_t n = 0; n < o.files; ++n) {
        const fs::path src = work / "small" / std::to_string(n % 100) / ("f" + std::to_string(n) + ".txt");
        if (n < 100) fs::create_directories(src.parent_path());
        write_file(src, 512, static_cast<unsigned>(n));
        copy.items.push_back({src.string(), (work / "ours-copy" / fs::relative(src, work / "small")).string()});
    }
    (void)f::export_copy_run(copy, {}, {});
    shell("cp -a -u " + q(work / "small") + "/. " + q(work / "theirs-copy"));
    const double again = seconds([&] { (void)f::export_copy_run(copy, {}, {}); });
    const double cp = seconds([&] { shell("cp -a -u " + q(work / "small") + "/. " + q(work / "theirs-copy")); });
    print("export_copy (second run)", again, cp, "cp -a -u");

    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
