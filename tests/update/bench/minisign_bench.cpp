// The updater's signature check against minisign -V of the same package.
// Only a verdict that differs fails the run; the times are figures to read.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "base/process.h"
#include "common/bench_files.h"
#include "fakes/test_signer.h"
#include "update/minisign.h"

namespace fs = std::filesystem;
using qn::bench::Clock;
using qn::bench::seconds_since;

int main(int argc, char** argv) {
    // The first argument is the package size in bytes; without it the run uses 200 MB.
    const std::uint64_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000'000;
    const fs::path dir = qn::bench::bench_folder("qn-minisign-bench");
    const fs::path file = dir / "package";
    qn::bench::write_random_file(file, size, 7);
    int code = 0;
    try {
        qn::fakes::TestSigner signer(dir);
        const std::string signature = signer.sign(file);
        const auto key = qn::update::minisign_public_key(signer.public_key()).value();
        {
            // The signer hands out both files base64-encoded as a whole, but the minisign program
            // reads them in their decoded form. Each stream closes at its semicolon, so both are
            // complete before the program starts.
            std::ofstream(dir / "package.minisig", std::ios::binary) << qn::fakes::unbase64(signature);
            std::ofstream(dir / "key.pub", std::ios::binary) << qn::fakes::unbase64(signer.public_key());
        }
        static_cast<void>(qn::update::minisign_verify_file(file, signature, key));  // warms the page cache

        auto start = Clock::now();
        const auto ours = qn::update::minisign_verify_file(file, signature, key);
        const double ours_s = seconds_since(start);

        qn::base::ProcessSpec spec;
        spec.program = "minisign";
        spec.args = {"-V", "-q", "-p", (dir / "key.pub").string(), "-m", file.string(), "-x",
                     (dir / "package.minisig").string()};
        start = Clock::now();
        // This time includes starting the process, which weighs more the smaller the package is.
        // The limit of four minutes keeps a stuck program from hanging the run.
        const auto theirs = qn::base::run(spec, std::chrono::minutes(4));
        const double theirs_s = seconds_since(start);

        // Megabytes are millions of bytes: 200'000'000 bytes checked in 0.5 s prints as 400 MB/s.
        const double mb = static_cast<double>(size) / 1e6;
        std::printf("updater check: %.3f s (%.0f MB/s)\nminisign -V:   %.3f s (%.0f MB/s)\nratio (updater / minisign): %.2f\n",
                    ours_s, mb / ours_s, theirs_s, mb / theirs_s, ours_s / theirs_s);
        // The figures are already printed, so a refusal changes only the message and the exit
        // code. If both refuse, the updater's own error is the one shown.
        if (!ours || !theirs || !theirs->status.success()) {
            std::fprintf(stderr, "a verifier refused the package: %s\n", ours ? "minisign" : ours.error().message.c_str());
            code = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        code = 1;
    }
    // Placed after the catch so the folder goes away on failure too. The error_code form does not
    // throw, so a failed removal leaves the exit code as it was.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return code;
}
