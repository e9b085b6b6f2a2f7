// One received version of one large file downloaded by the download job
// from the review double over TLS on loopback, with the SHA-256 check after
// the body, the rename and the acknowledgement. Prints the job's throughput,
// the same URL fetched by curl for comparison, and the growth of the peak
// resident memory during the job (the double's copy of the file is made
// before the baseline). It checks only that the file arrived whole.
//
//   qn_download_bench [--mib N] [--dir FOLDER]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "common/bench_files.h"
#include "fakes/fake_review.h"
#include "fb/engine/download_job.h"
#include "fb/engine/download_queue.h"
#include "fb/store/registry.h"
#include "net/http_client.h"
#include "net/settings.h"
#include "net/sha256.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using qn::bench::reset_peak;
using qn::bench::status_kib;

// curl writing to a file on the same disk, as the job does.
double curl_seconds(const std::string& url, const fs::path& ca, const fs::path& out_file) {
    const std::string command = "curl -s -o '" + out_file.string() + "' --cacert '" + ca.string() +
                                "' -w '%{time_total}' '" + url + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char out[64] = {};
    const std::size_t n = std::fread(out, 1, sizeof out - 1, pipe);
    const int status = ::pclose(pipe);
    if (status != 0 || n == 0) return -1;
    return std::atof(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = 1024;
    fs::path dir = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    }
    const fs::path store = dir / "qn-download-bench";
    std::error_code ec;
    fs::remove_all(store, ec);
    fs::create_directories(store);

    qn::fakes::FakeReview review;
    qn::net::ServiceSettings settings;
    settings.host = "localhost:" + std::to_string(review.port());
    settings.ca_file = review.ca_file().string();
    qn::net::configure_service(settings);

    std::string bytes(mib << 20, '\0');
    std::mt19937_64 gen(7);
    for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
        const std::uint64_t v = gen();
        std::memcpy(bytes.data() + k, &v, 8);
    }
    const std::string digest = qn::net::sha256_text(bytes);
    auto route = std::make_shared<qn::fakes::FileRoute>(std::move(bytes));
    qn::fakes::ReviewDlItem item;
    item.id = 1;
    qn::fakes::ReviewDlFile file;
    file.file_id = 1;
    file.name = "big.mp4";
    file.route = route;
    file.sha256 = digest;
    item.files.push_back(file);
    review.offer_item(item);

    qn::fb::FbContext ctx{"bench-key", store, [](std::string_view, qn::base::json::Value) {}};
    qn::fb::DlJobEnv env;
    env.free_bytes = [](const fs::path&) { return std::optional<std::uint64_t>(); };
    qn::fb::queue_download(ctx, qn::fb::ItemKind::version, 1, 1, 1, std::nullopt);

    const long rss_before = status_kib("VmRSS");
    reset_peak();
    const auto start = Clock::now();
    const qn::fb::JobOutcome outcome = qn::fb::run_dl_job(ctx, qn::fb::ItemKind::version, 1, env);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = status_kib("VmHWM");

    const fs::path landed = qn::fb::received_item_dir(store / "files", qn::fb::ItemKind::version, 1, 1, 1) / "big.mp4";
    const bool whole = outcome.kind == qn::fb::JobOutcome::Kind::done && fs::file_size(landed, ec) == (mib << 20) &&
                       qn::net::sha256_file(landed).value_or("") == digest;
    const double curl = curl_seconds(review.storage_url(1), review.ca_file(), store / "curl.bin");

    std::printf("download %llu MiB with the checksum: %.2f s, %.1f MiB/s\n", static_cast<unsigned long long>(mib),
                seconds, static_cast<double>(mib) / seconds);
    if (curl > 0) {
        std::printf("curl on the same URL: %.2f s, %.1f MiB/s\n", curl, static_cast<double>(mib) / curl);
    } else {
        std::printf("curl on the same URL: not measured\n");
    }
    std::printf("peak resident growth during the job: %ld KiB\n", peak - rss_before);
    qn::net::drop_shared_clients();
    fs::remove_all(store, ec);
    if (!whole) {
        std::printf("FAILED: the file did not arrive whole (%s)\n", outcome.code.c_str());
        return 1;
    }
    return 0;
}
