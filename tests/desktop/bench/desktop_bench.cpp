// The font list's cold scan (nothing cached) against its cached one, and a
// main-window shot (capture, PNG, Base64) of a painted window. A wrong result
// fails the run; the times are figures to read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/bench_files.h"
#include "desktop/fonts.h"
#include "desktop/private_x.h"
#include "desktop/shot.h"

using qn::bench::Clock;
using qn::bench::seconds_since;

namespace {

// Gives the number after the first argument equal to name. The loop stops one short of the end, so
// a name given last, with no value behind it, counts as absent. atoi turns text that is no number
// into 0.
int arg(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

// Takes a copy, so sorting leaves the caller's order alone. Needs at least one element; an even
// count gives the upper of the two middle values: {1, 2, 3, 4} gives v[2] = 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each channel wraps at 256: (300, 10) gives 44, 10 and 310 % 256 = 54, so 0x2C0A36. Neighbouring
// pixels differ, which gives the PNG step more work than a flat colour would.
std::uint32_t gradient(int x, int y) {
    return (static_cast<std::uint32_t>(x % 256) << 16) | (static_cast<std::uint32_t>(y % 256) << 8) |
           static_cast<std::uint32_t>((x + y) % 256);
}

}  // namespace

int main(int argc, char** argv) {
    // At least one run, as median reads an element and zero runs would leave it none.
    const int runs = std::max(1, arg(argc, argv, "--runs", 5));
    const int width = arg(argc, argv, "--width", 1920);
    const int height = arg(argc, argv, "--height", 1080);
    try {
        const auto roots = qn::desktop::system_font_dirs();
        std::vector<double> cold;
        std::vector<double> cached;
        std::size_t families = 0;
        std::uint64_t files = 0;
        for (int i = 0; i < runs; ++i) {
            // A new cache for each run makes the first scan cold for the program, though the
            // system may still hold the font files in memory from the run before.
            qn::desktop::FontListCache cache;
            auto start = Clock::now();
            families = qn::desktop::scan_fonts(cache, roots).size();
            cold.push_back(seconds_since(start));
            start = Clock::now();
            const auto again = qn::desktop::scan_fonts(cache, roots);
            cached.push_back(seconds_since(start));
            // Two scans but a single store: the second answer came from the cache.
            if (again.size() != families || cache.stores() != 1) throw std::runtime_error("the cached scan rebuilt or differed");
        }
        // Listed outside both timings, for the printed count only.
        files = qn::desktop::font_files(roots).size();
        if (families == 0) throw std::runtime_error("no font family found");
        std::printf("fonts: %llu files, %zu families\n  cold scan:   %.1f ms (median of %d)\n  cached scan: %.2f ms\n",
                    static_cast<unsigned long long>(files), families, median(cold) * 1e3, runs, median(cached) * 1e3);

        qn::testing::PrivateX x(width, height);
        const auto window = x.window(0, 0, width, height, gradient);
        auto capture = qn::platform::open_window_capture();
        if (!capture) throw std::runtime_error(capture.error().message);
        std::vector<double> shots;
        std::size_t bytes = 0;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            auto shot = qn::desktop::capture_main_window(**capture, window);
            if (!shot) throw std::runtime_error(shot.error().message);
            const auto image = qn::desktop::shot_image(*shot);
            // The clock stops before the size check, so only capture and encoding are timed.
            shots.push_back(seconds_since(start));
            if (image.width != static_cast<std::uint32_t>(width) || image.height != static_cast<std::uint32_t>(height)) {
                throw std::runtime_error("the shot has the wrong size");
            }
            bytes = image.b64.size();
        }
        std::printf("window shot %d x %d (capture, PNG, Base64): %.1f ms (median of %d), %zu Base64 bytes\n", width,
                    height, median(shots) * 1e3, runs, bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
