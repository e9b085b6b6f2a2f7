// Storing a large file into the media library against `cp`, in the same run
// on the same bytes: save_media_from_path (hashing in 1 MiB reads, then the
// copy through a partial file, synced) against `cp` of the file into the
// same folder, and the hashing alone against `cat` to /dev/null. Best of
// three each, from a warm page cache; it prints the times and the ratios and
// never fails on timing.
//
//   qn_media_library_bench [--dir FOLDER] [--mb SIZE]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_root.h"
#include "bench_tools.h"
#include "common/bench_files.h"
#include "files/media_library.h"
#include "storage/fingerprint.h"

namespace fs = std::filesystem;

namespace {

using Options = qn::bench::FileOptions;

// The best of three runs of `step`, after `reset` before each; -1 when a step fails.
template <class Reset, class Step>
double best_of_three(Reset reset, Step step) {
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        reset();
        bool ok = true;
        const double ms = qn::bench::time_ms([&] { ok = step(); });
        if (!ok) return -1;
        best = std::min(best, ms);
    }
    return best;
}

bool storage_hash_ok(const fs::path& file) { return qn::storage::file_content_hash_hex(file).has_value(); }

void report(const char* what, double ours, const char* tool, double theirs) {
    if (ours < 0 || theirs < 0) {
        std::printf("%s: failed\n", what);
        return;
    }
    qn::bench::row(what, ours, tool, theirs);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = qn::bench::file_options(argc, argv);
    // The source, the stored copy and cp's copy.
    options.megabytes = qn::bench::fit_mib(options.dir, options.megabytes, 3);
    if (options.megabytes == 0) return qn::bench::kSkipped;
    auto bench = qn::bench::make_bench_root(options.dir, "qn-media-bench");
    if (!bench) return 0;
    const fs::path source = bench->dir / "source.bin";
    qn::bench::write_random_file(source, std::uint64_t{options.megabytes} << 20, 7);
    const fs::path media = bench->root / "files" / "_media";

    std::string name;
    const double ours = best_of_three([&] { if (!name.empty()) fs::remove(media / name); }, [&] {
        auto stored = qn::files::save_media_from_path(bench->env, {source.string()});
        if (!stored) std::fprintf(stderr, "save_media_from_path: %s\n", stored.error().message.c_str());
        if (stored) name = *stored;
        return stored.has_value();
    });
    const fs::path copy = media / "cp.bin";
    const double theirs = best_of_three([&] { fs::remove(copy); }, [&] {
        return qn::bench::shell("cp " + qn::bench::shell_quoted(source) + " " + qn::bench::shell_quoted(copy));
    });
    const double hashing = best_of_three([] {}, [&] { return storage_hash_ok(source); });
    const double reading = best_of_three([] {}, [&] {
        return qn::bench::shell("cat " + qn::bench::shell_quoted(source) + " > /dev/null");
    });
    const std::string size = " " + std::to_string(options.megabytes) + " MiB";
    report(("save_media_from_path" + size).c_str(), ours, "cp", theirs);
    report(("file_content_hash" + size).c_str(), hashing, "cat > /dev/null", reading);
    fs::remove_all(bench->dir);
    return 0;
}
