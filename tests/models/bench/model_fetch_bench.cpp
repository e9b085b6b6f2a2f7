// fetch_model_asset against curl + sha256sum of the same file from the same
// loopback double. Only a failed fetch or a differing digest fails the run.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <random>

#include "base/process.h"
#include "common/bench_files.h"
#include "fakes/fake_service.h"
#include "models/model_fetch.h"
#include "net/http_client.h"
#include "net/settings.h"
#include "net/sha256.h"

namespace fs = std::filesystem;
using qn::bench::Clock;
using qn::bench::seconds_since;

// Times both ways over the same bytes and prints the speeds with their ratio. The optional
// argument is the file size in bytes; without it the file is 1 GiB.
int main(int argc, char** argv) {
    const std::uint64_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (std::uint64_t{1} << 30);
    const fs::path dir = qn::bench::bench_folder("qn-fetch-bench");
    int code = 0;
    {
        std::string bytes(size, '\0');
        std::mt19937_64 rng(3);
        // Fills eight bytes at a time, from a fixed seed so that runs are comparable. A tail
        // shorter than eight bytes stays zero: with 20 bytes, offsets 0 and 8 are written and the
        // last 4 are left.
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t w = rng();
            std::memcpy(bytes.data() + i, &w, 8);
        }
        // Has to come before serve_file, which is given the buffer by move.
        const std::string digest = qn::net::sha256_text(bytes);
        qn::fakes::FakeService fake;
        fake.serve_file("/models/big.bin", qn::fakes::FileRoute(std::move(bytes)));
        const std::string host = "svc.qn.test:" + std::to_string(fake.port());
        qn::net::configure_service({host, "127.0.0.1", fake.ca_file().string(), host + ":127.0.0.1"});
        const std::string url = "https://" + host + "/models/big.bin";

        qn::models::ModelFetch fetch;
        fetch.model.id = "bench";
        fetch.model.label = "Bench";
        fetch.model.manual_url = "https://hub.example/bench";
        fetch.asset = {"big.bin", url, "", digest, size};
        fetch.folder = dir / "ours";
        // The time covers the whole call, including the connection and the digest check.
        auto start = Clock::now();
        const auto ours = qn::models::fetch_model_asset(fetch, {});
        const double ours_s = seconds_since(start);

        qn::base::ProcessSpec curl;
        curl.program = "curl";
        curl.args = {"-sS", "--fail", "--cacert", fake.ca_file().string(), "--resolve", host + ":127.0.0.1",
                     "-o", (dir / "curl.bin").string(), url};
        qn::base::ProcessSpec sum;
        sum.program = "sha256sum";
        sum.args = {(dir / "curl.bin").string()};
        start = Clock::now();
        // The two programs run one after the other, so their figure is the sum of downloading and
        // hashing, with both process starts.
        const auto fetched = qn::base::run(curl, std::chrono::minutes(5));
        const auto summed = qn::base::run(sum, std::chrono::minutes(5));
        const double theirs_s = seconds_since(start);
        // Done while the double still runs; it ends with this scope.
        qn::net::drop_shared_clients();

        // Megabytes of 10^6 bytes: the default size of 1073741824 counts as 1073.7.
        const double mb = static_cast<double>(size) / 1e6;
        std::printf("fetch_model_asset:  %.3f s (%.0f MB/s)\ncurl + sha256sum:   %.3f s (%.0f MB/s)\n"
                    "ratio (fetch_model_asset / curl + sha256sum): %.2f\n",
                    ours_s, mb / ours_s, theirs_s, mb / theirs_s, ours_s / theirs_s);
        // sha256sum prints the 64 hex digits first and the file name after them, so the first 64
        // characters are compared.
        if (!ours) {
            std::fprintf(stderr, "fetch failed: %s\n", ours.error().message.c_str());
            code = 1;
        } else if (!fetched || !fetched->status.success() || !summed || summed->out.substr(0, 64) != digest) {
            std::fprintf(stderr, "curl or sha256sum failed\n");
            code = 1;
        }
    }
    // With an error code the removal does not throw, and a folder that cannot be deleted leaves
    // the exit code as it is.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return code;
}
