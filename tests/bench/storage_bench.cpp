// Saves a 20 MB document through write_kestrix_json and, in the same run,
// writes and syncs the same bytes with a plain write + fsync + rename, then
// prints both medians and their ratio. It never fails on timing.
//
//   qn_storage_bench [--iterations N] [--dir FOLDER] [--mb SIZE]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_root.h"
#include "storage/storage.h"
#include "storage/sync.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A document-like text: many small records, as the interface writes them.
std::string make_document(std::size_t bytes, int variant) {
    std::string out = "{\"schemaVersion\":19,\"variant\":" + std::to_string(variant) + ",\"tasks\":[";
    // Stops 200 bytes short of the wanted size. A record with a six-digit index takes 146 bytes
    // with its comma, so the last one and the closing brackets still fit and the text never
    // exceeds `bytes`.
    for (std::size_t i = 0; out.size() + 200 < bytes; ++i) {
        if (i) out += ',';
        out += "{\"id\":\"t" + std::to_string(i) + "\",\"title\":\"Задача номер " + std::to_string(i) +
               "\",\"done\":false,\"notes\":\"" + std::string(64, static_cast<char>('a' + i % 26)) + "\"}";
    }
    out += "]}";
    return out;
}

bool plain_write(const fs::path& target, std::string_view bytes) {
    // The temporary file sits in the target's own folder, because rename can't cross file systems.
    const fs::path temp = target.parent_path() / ".plain-tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    // A write may take only part of the bytes, so the loop goes on with what is left; a result of
    // zero or less ends it as a failure.
    for (std::string_view left = bytes; ok && !left.empty();) {
        ssize_t n = ::write(fd, left.data(), left.size());
        if (n <= 0) ok = false;
        else left.remove_prefix(static_cast<std::size_t>(n));
    }
    // Synced before the rename, so that the target's name isn't given to data still waiting to
    // reach the disk.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok && ::rename(temp.c_str(), target.c_str()) == 0;
}

// Needs at least one sample. With an even count it takes the upper middle one: of 4 samples, the
// third smallest.
double median_ms(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

template <class F>
double time_ms(F&& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int iterations = 7;
    fs::path base = fs::temp_directory_path();
    std::size_t megabytes = 20;
    // Flags are read in pairs with their values. An unknown flag is skipped together with its
    // value, and a last flag without one is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        if (flag == "--iterations") iterations = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--dir") base = argv[i + 1];
        else if (flag == "--mb") megabytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    auto scratch = qn::bench::make_bench_root(base, "qn-storage-bench");
    if (!scratch) return 1;
    const fs::path& dir = scratch->dir;
    const fs::path& root = scratch->root;
    const qn::storage::StorageEnv& env = scratch->env;
    qn::storage::SyncState state;
    // 20 becomes 20 << 20 = 20971520 bytes. The two texts differ in their variant number.
    const std::string docs[2] = {make_document(megabytes << 20, 0), make_document(megabytes << 20, 1)};

    int failures = 0;
    auto save = [&](int i) {
        if (!qn::storage::write_kestrix_json(env, state, {docs[i % 2]})) ++failures;
    };
    auto plain = [&](int i) {
        if (!plain_write(root / "plain.json", docs[i % 2])) ++failures;
    };
    // One of each first, so that both start over an existing file of that size.
    save(1);
    // Both warm-ups write document 1 and the timed loop starts with document 0, so each write
    // replaces different content.
    plain(1);
    std::vector<double> saved, plained;
    for (int i = 0; i < iterations; ++i) {
        saved.push_back(time_ms([&] { save(i); }));
        plained.push_back(time_ms([&] { plain(i); }));
    }
    std::error_code ec;
    // Runs before the failure check, so the scratch folder is removed on either exit.
    fs::remove_all(dir, ec);
    if (failures != 0) {
        std::fprintf(stderr, "%d writes failed\n", failures);
        return 1;
    }
    const double a = median_ms(saved);
    const double b = median_ms(plained);
    std::printf("document: %zu bytes, %d iterations, folder %s\n", docs[0].size(), iterations, base.c_str());
    std::printf("write_kestrix_json:            median %8.2f ms\n", a);
    std::printf("plain write + fsync + rename:  median %8.2f ms\n", b);
    // Above 1 means write_kestrix_json was slower: 30 ms against 20 ms gives 1.500.
    std::printf("ratio: %.3f\n", a / b);
    return 0;
}
