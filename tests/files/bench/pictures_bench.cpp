// The design-tool bridge and the web picture fetch against curl, in the same
// run on the same bytes:
// - the loopback media server streaming a large file to `curl` against
//   `curl` reading the same file through file:// (both to /dev/null, from a
//   warm page cache);
// - web_image_fetch of a 40 MiB picture from the loopback double (the
//   answer's Base64 included) against `curl` of the same address.
// Best of five each; it prints the times and ratios and never fails on
// timing.
//
//   qn_pictures_bench [--dir FOLDER] [--mb SIZE]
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
#include <vector>

#include "bench/bench_tools.h"
#include "base/process.h"
#include "fakes/fake_service.h"
#include "files/pictures/media.h"
#include "files/plugin/media_server.h"
#include "net/http_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using Options = qn::bench::FileOptions;

template <class F>
double best_ms(F&& f) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        if (!f()) return -1;
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

std::string random_block(std::size_t size) {
    std::string block(size, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(block.data() + i, &word, 8);
    }
    return block;
}

bool make_file(const fs::path& path, std::size_t megabytes) {
    std::string block = random_block(1u << 20);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < megabytes; ++i) {
        block[0] = static_cast<char>(i);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return static_cast<bool>(out);
}

bool curl_to_null(const std::string& url) {
    qn::base::ProcessSpec spec;
    spec.program = "curl";
    spec.args = {"-sS", "--fail", "--noproxy", "*", "-o", "/dev/null", url};
    auto ran = qn::base::run(spec, std::chrono::minutes(5));
    if (ran && !ran->status.success()) std::fprintf(stderr, "curl %s: %s\n", url.c_str(), ran->err.c_str());
    return ran && ran->status.success();
}

void report(const char* what, double ours, const char* against, double theirs) {
    if (ours < 0 || theirs < 0) {
        std::printf("%s: failed\n", what);
        return;
    }
    std::printf("%-40s %9.1f ms\n%-40s %9.1f ms\nratio %.2f\n\n", what, ours, against, theirs, ours / theirs);
}

bool media_server_bench(const Options& o) {
    const fs::path file = o.dir / ("qn-pictures-bench-" + std::to_string(::getpid()) + ".bin");
    if (!make_file(file, o.megabytes)) return false;
    qn::files::MediaBridge bridge;
    qn::files::AssetScopeHooks everything;
    everything.allows = [](const fs::path&) { return true; };
    auto links = qn::files::figma_share_media(bridge, everything, {{file.string()}}, 0);
    if (!links) {
        std::printf("share failed: %s\n", links.error().message.c_str());
        fs::remove(file);
        return false;
    }
    // The IPv4 listener alone serves port 0.
    const std::string served = "http://127.0.0.1:" + std::to_string(bridge.server.port()) + "/media/" +
                               links->front().substr(links->front().rfind('/') + 1);
    curl_to_null("file://" + file.string());  // warms the page cache
    const double ours = best_ms([&] { return curl_to_null(served); });
    const double plain = best_ms([&] { return curl_to_null("file://" + file.string()); });
    const std::string what = "media server, " + std::to_string(o.megabytes) + " MiB to curl";
    report(what.c_str(), ours, "curl file://", plain);
    fs::remove(file);
    return ours >= 0 && plain >= 0;
}

bool web_fetch_bench() {
    qn::fakes::FakeService::Options plain_http;
    plain_http.tls = false;
    qn::fakes::FakeService fake(plain_http);
    std::string picture = "\x89PNG\r\n\x1A\n" + random_block(qn::files::kWebImageLimit - 8);
    fake.answer("GET", "/big.png", qn::fakes::Answer(200, std::move(picture), "image/png"));
    const std::string url = fake.base_url() + "/big.png";
    const double ours = best_ms([&] {
        auto got = qn::files::web_image_fetch({url});
        if (!got) std::printf("fetch failed: %s\n", got.error().message.c_str());
        return got.has_value();
    });
    const double theirs = best_ms([&] { return curl_to_null(url); });
    report("web_image_fetch, 40 MiB", ours, "curl of the same address", theirs);
    qn::net::drop_shared_clients();
    return ours >= 0 && theirs >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = qn::bench::file_options(argc, argv);
    // The served file and curl's copy.
    o.megabytes = qn::bench::fit_mib(o.dir, o.megabytes, 2);
    if (o.megabytes == 0) return qn::bench::kSkipped;
    const bool served = media_server_bench(o);
    const bool fetched = web_fetch_bench();
    return served && fetched ? 0 : 1;
}
