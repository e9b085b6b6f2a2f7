/*
 * Runs the ffmpeg command over raw files in a temporary directory and counts where a pass's floats
 * differ from its output. Pictures named "rgba" are split into planes on the way in and packed
 * again on the way out, so callers see packed pixels throughout. A failed run is recorded as a
 * test failure and the code goes on with whatever output it finds.
 */
#include "graph_reference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace qn::render::testing {

namespace {

namespace fs = std::filesystem;

Picture gbrap_order(const Picture& from, bool to_planes) {
    const std::size_t n = from.size() / 4;
    Picture to(from.size());
    // The packed channel each plane holds: G, B, R, A. With 2 pixels, the red of pixel 1 moves
    // between packed 1 · 4 + 0 = 4 and planar 2 · 2 + 1 = 5.
    constexpr int order[] = {1, 2, 0, 3};
    for (int plane = 0; plane < 4; ++plane) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t planar = plane * n + i;
            const std::size_t packed = i * 4 + order[plane];
            if (to_planes) {
                to[planar] = from[packed];
            } else {
                to[packed] = from[planar];
            }
        }
    }
    return to;
}

const char* raw_format(const char* format) {
    const std::string name = format;
    // The answer is a literal or the caller's own pointer, not a pointer into the local string,
    // which dies here.
    return name == "rgba" ? "gbrap" : name == "packed" ? "rgba" : format;
}

}  // namespace

Picture random_picture(std::uint32_t seed, std::uint32_t w, std::uint32_t h) {
    // The standard fixes mt19937's sequence, so a seed gives the same picture on every machine.
    std::mt19937 rng(seed);
    Picture p(std::size_t{w} * h * 4);
    for (auto& b : p) b = static_cast<std::uint8_t>(rng() & 255);
    // The alphas of the first two pixels, so the picture needs at least two.
    p[3] = 0;
    p[7] = 255;
    return p;
}

Picture ffmpeg(const std::vector<GraphInput>& inputs, const std::string& graph, const char* out_format,
               std::uint32_t w, std::uint32_t h, const std::string& options) {
    static int run = 0;
    // The process id keeps test programs running side by side apart, the counter the calls within
    // one.
    const fs::path dir =
        fs::temp_directory_path() / ("qn-graph-" + std::to_string(::getpid()) + "-" + std::to_string(run++));
    fs::create_directories(dir);
    // gblur's result depends on how its rows are sliced among threads, so the
    // reference runs on one thread unless a test names its slices.
    const bool sliced = options.find("filter_complex_threads") != std::string::npos;
    std::string command = "ffmpeg -nostdin -v error -y " + options + (sliced ? "" : " -filter_complex_threads 1");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const fs::path file = dir / ("in" + std::to_string(i));
        const GraphInput& input = inputs[i];
        const Picture bytes = std::string(input.format) == "rgba" ? gbrap_order(input.picture, true) : input.picture;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before ffmpeg opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const std::string size = std::to_string(input.w != 0 ? input.w : w) + "x" + std::to_string(input.h != 0 ? input.h : h);
        command += std::string(" -f rawvideo -pix_fmt ") + raw_format(input.format) + " -s " + size + " -i " +
                   file.string();
    }
    const fs::path out = dir / "out";
    // The command passes through the shell; the double quotes keep the graph's semicolons and
    // brackets from being read as shell syntax.
    command += " -filter_complex \"" + graph + "\" -frames:v 1 -f rawvideo -pix_fmt " + raw_format(out_format) + " " +
               out.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    // istreambuf_iterator takes every byte as it is, where a formatted read would skip those that
    // look like white space.
    Picture bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove_all(dir);
    return std::string(out_format) == "rgba" ? gbrap_order(bytes, false) : bytes;
}

// got has four floats per pixel, want has stride bytes: with stride 1, pixel 5 compares got[20]
// with want[5]. The comparison is exact, so 12.4 against 12 counts. Unequal sizes fail the check,
// and the loop stops at the shorter one.
int differences(const std::vector<float>& got, const Picture& want, int stride, int channels) {
    EXPECT_EQ(got.size() / 4, want.size() / static_cast<std::size_t>(stride));
    int differ = 0;
    for (std::size_t px = 0; px * 4 < got.size() && px * stride < want.size(); ++px) {
        for (int c = 0; c < channels; ++c) {
            if (got[px * 4 + c] != static_cast<float>(want[px * stride + c])) ++differ;
        }
    }
    return differ;
}

}  // namespace qn::render::testing
