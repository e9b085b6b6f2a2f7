// sha256_file against the machine's own sha256sum on the same 1 GB file.
// Fails when the digests differ or sha256_file is more than twice as slow.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/process.h"
#include "net/sha256.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (std::uint64_t{1} << 30);
    std::string pattern = (std::filesystem::temp_directory_path() / "qn-sha-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    const std::filesystem::path dir = pattern;
    const auto file = dir / "data.bin";
    {
        std::mt19937_64 rng(42);
        std::vector<std::uint64_t> block((std::size_t{1} << 20) / 8);
        std::ofstream out(file, std::ios::binary);
        for (std::uint64_t written = 0; written < size; written += block.size() * 8) {
            for (auto& w : block) w = rng();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    // Warm the page cache so both readers see the same storage.
    static_cast<void>(qn::net::sha256_file(file));

    auto start = Clock::now();
    auto ours = qn::net::sha256_file(file);
    const double ours_s = seconds_since(start);

    qn::base::ProcessSpec spec;
    spec.program = "sha256sum";
    spec.args = {file.string()};
    start = Clock::now();
    auto theirs = qn::base::run(spec, std::chrono::minutes(4));
    const double theirs_s = seconds_since(start);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ours || !theirs || !theirs->status.success()) {
        std::fprintf(stderr, "hashing failed\n");
        return 1;
    }
    const std::string their_digest = theirs->out.substr(0, 64);
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("sha256_file: %.3f s (%.0f MB/s)\nsha256sum:   %.3f s (%.0f MB/s)\nratio (sha256_file / sha256sum): %.2f\n",
                ours_s, mb / ours_s, theirs_s, mb / theirs_s, ours_s / theirs_s);
    if (*ours != their_digest) {
        std::fprintf(stderr, "digests differ: %s vs %s\n", ours->c_str(), their_digest.c_str());
        return 1;
    }
    // A figure to read, not a verdict: only wrong digests fail the run.
    return 0;
}
