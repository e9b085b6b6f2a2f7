// Blurs and colour kinds at 1920 × 1080 against ffmpeg's CPU filters in one
// run: the compute blur and the fragment blur by doubling (kind 36) beside
// gblur for sigma 2, 20 and 80, then the colour kinds 1, 2 and 8 beside
// lutrgb with colorchannelmixer, haldclut and noise. Prints milliseconds
// per frame; the compute blur's must not grow with sigma. CI runs one frame
// per case so that it shows the figures and never fails on timing; run it
// with --frames 20 by hand.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "colour_reference.h"
#include "fx/exec.h"
#include "gblur_params.h"
#include "noise_reference.h"

namespace {

using namespace qn::render;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The slot the source picture is copied into and the blur passes are told to read from; with_copy
// and the calls in main must agree on it.
constexpr std::uint32_t slot_in = 9;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
    // A multiplicative hash of the byte index gives scattered but repeatable values without a
    // random generator: byte 1 is 158 (0x9E) and byte 2 is 60 (0x3C). The cast keeps bits 24 to 31
    // of the product.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    return p;
}

// Holds what the GPU cases have in common. The device and kit are references and must outlive it;
// the pool stays alive between calls, so each frame's Res draws on the same one.
struct Bench {
    const Gpu& gpu;
    Kit& kit;
    std::uint32_t w;
    std::uint32_t h;
    int frames;
    Texture input;
    Pool pool{};

    // Milliseconds per frame of `ops` on the 8-bit working target, from
    // recording to the device's idle, after one frame that builds the
    // pipelines.
    Result<double> gpu_ms(const std::vector<FxOp>& ops) {
        double total = 0;
        // Frame -1 is the warm-up and is left out of the total: with one frame asked for, two are
        // run and the second is timed.
        for (int frame = -1; frame < frames; ++frame) {
            const auto start = Clock::now();
            Res res(pool);
            CommandEncoder encoder = gpu.device.create_command_encoder("qn-bench");
            auto done = encode_ops_ws(gpu, kit, encoder, ops, Precision::Code8, 0, false, input, res);
            if (!done) return fail(done.error());
            gpu.queue.submit({encoder.finish()});
            // submit only queues the work. Without waiting here the clock would measure recording
            // alone, and finish_frame would run while the device might still be using the frame's
            // resources.
            if (auto polled = gpu.device.poll(Poll::wait()); !polled) return fail(polled.error());
            finish_frame(res);
            if (frame >= 0) total += ms_since(start);
        }
        // frames is at least 1, as main clamps it, so this never divides by zero.
        return total / frames;
    }
};

// ffmpeg's filter over copies of the picture, less the same run through
// "null", per frame; the encoder tool's start-up drops out. At least ten
// frames, or the start-up's own spread hides the filter.
double ffmpeg_ms(const fs::path& raw, std::uint32_t w, std::uint32_t h, int at_least, const std::string& graph,
                 const std::string& extra_input = "") {
    const int frames = std::max(at_least, 10);
    const auto run = [&](const std::string& filters) {
        // The raw file holds one picture; stream_loop replays it frames - 1 more times.
        // extra_input follows the first -i, which makes it input 1 in the filter graph. The null
        // muxer throws the output away, so no encoding is timed.
        const std::string command = "ffmpeg -nostdin -v error -y -stream_loop " + std::to_string(frames - 1) +
                                    " -f rawvideo -pix_fmt gbrap -s " + std::to_string(w) + "x" + std::to_string(h) +
                                    " -i " + raw.string() + extra_input + " -filter_complex \"" + filters +
                                    "\" -frames:v " + std::to_string(frames) + " -f null - ";
        const auto start = Clock::now();
        const int status = std::system(command.c_str());
        if (status != 0) std::fprintf(stderr, "ffmpeg failed (%d): %s\n", status, command.c_str());
        return ms_since(start);
    };
    // The fastest of three runs each, as the machine's other load comes and goes.
    const auto fastest = [&](const std::string& filters) { return std::min({run(filters), run(filters), run(filters)}); };
    // Taking away the "null" run leaves the filter's share: 900 ms against 400 ms over 10 frames
    // gives 50 ms per frame. For a very cheap filter the spread between runs can make the
    // difference negative, hence the floor at zero.
    return std::max(0.0, fastest(graph) - fastest("null")) / frames;
}

// Puts a kind 20 pass at each end: the first fills slot_in, the last reads whatever slot the final
// given pass wrote. back has to be built after the insertion, so that passes.back() exists even
// for an empty list.
std::vector<FxOp> with_copy(std::vector<FxOp> passes) {
    FxOp copy;
    copy.kind = 20;
    copy.out_slot = slot_in;
    passes.insert(passes.begin(), copy);
    FxOp back;
    back.kind = 20;
    back.in_slot = passes.back().out_slot;
    passes.push_back(back);
    // Word 40 is set on every pass, the two added ones included, to go with the Code8 precision
    // that gpu_ms renders in.
    for (FxOp& op : passes) op.uni[40] = 1.0f;
    return passes;
}

// The smallest power of two not below the tap count, but no further than the first one at or above
// twice the side. For 481 taps on a side of 1080 that is 512; for a huge tap count it stops at
// 4096, the first power past 2160.
int reach_of(const testing::Gblur& g, std::uint32_t side) {
    int reach = 1;
    while (reach < g.taps && reach < int(side) * 2) reach *= 2;
    return reach;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 1;
    std::uint32_t w = 1920, h = 1080;
    // Arguments are taken in pairs of flag and value; a last flag without a value is ignored. A
    // count that isn't a number reads as 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--size") std::sscanf(argv[i + 1], "%ux%u", &w, &h);
    }
    auto gpu = gpu_open();
    if (!gpu) {
        std::fprintf(stderr, "%s\n", gpu.error().c_str());
        return 1;
    }
    std::printf("adapter: %s, %u×%u, %d frame(s) per case\n", gpu->adapter.info().name.c_str(), w, h, frames);

    // The process id keeps the folders of simultaneous runs apart.
    const fs::path dir = fs::temp_directory_path() / ("qn-effects-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto rgba = picture(w, h);
    {
        // ffmpeg reads gbrap: planes G, B, R, A.
        std::vector<std::uint8_t> planes(rgba.size());
        const std::size_t n = rgba.size() / 4;
        // For each output plane, the offset of its byte in an RGBA pixel. Plane 0 is green, so its
        // sample 2 comes from byte 2 * 4 + 1 = 9.
        constexpr int order[] = {1, 2, 0, 3};
        for (int plane = 0; plane < 4; ++plane) {
            for (std::size_t i = 0; i < n; ++i) planes[plane * n + i] = rgba[i * 4 + order[plane]];
        }
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before ffmpeg opens it.
        std::ofstream(dir / "in", std::ios::binary).write(reinterpret_cast<const char*>(planes.data()), std::streamsize(planes.size()));
    }
    const fs::path raw = dir / "in";

    // Errors return from the lambda rather than from main, so the temporary folder is still
    // removed below before the exit code is chosen.
    const auto result = engine_guard([&]() -> Result<void> {
        Kit kit(*gpu);
        // The texture is both written by the upload and read by the passes, which is why it needs
        // the two usages.
        Bench bench{*gpu, kit, w, h, frames, gpu->device.create_texture(TextureDesc{
                                                  "qn-bench-src", w, h, TextureFormat::Rgba8Unorm,
                                                  TextureUsage::TEXTURE_BINDING | TextureUsage::COPY_DST})};
        upload(gpu->queue, bench.input, std::as_bytes(std::span(rgba)), w * 4, h);

        for (double sigma : {2.0, 20.0, 80.0}) {
            const testing::Gblur g(sigma);
            auto compute = bench.gpu_ms(with_copy(testing::compute_passes(g, w, h, 0, 0, slot_in, 1, 1)));
            if (!compute) return fail(compute.error());
            // The reach is worked out for each axis, since its upper bound depends on that side's
            // length.
            auto doubling = bench.gpu_ms(with_copy(testing::scan_passes(g, reach_of(g, w), reach_of(g, h), slot_in)));
            if (!doubling) return fail(doubling.error());
            char graph[64];
            std::snprintf(graph, sizeof graph, "gblur=sigma=%g:steps=1", sigma);
            std::printf("gaussian blur sigma %-3g compute %8.1f ms  doubling (kind 36) %8.1f ms  ffmpeg gblur %8.1f ms\n",
                        sigma, *compute, *doubling, ffmpeg_ms(raw, w, h, frames, graph));
        }

        FxOp color;
        color.kind = 1;
        // The first three words and the three rows starting at words 4, 8 and 12 appear again as
        // the factors of the first lutrgb and of colorchannelmixer below. Change one side and the
        // other has to follow, or the two timings no longer cover the same work.
        const float words[18] = {1.25f, 0.75f, 1.5f, 0.25f, 0.75f, 0.125f, 0.125f, 1, 0.25f, 0.5f, 0.25f, 0, 0.0625f, 0.4375f, 0.5f, 0, 1, 1.25f};
        std::copy(std::begin(words), std::end(words), color.uni.begin());
        auto colour = bench.gpu_ms(with_copy({color}));
        if (!colour) return fail(colour.error());
        std::printf("kind 1 (color)   GPU %8.1f ms  ffmpeg lutrgb, lutrgb, colorchannelmixer %8.1f ms\n", *colour,
                    ffmpeg_ms(raw, w, h, frames,
                              "lutrgb=r=val*1.25+0.5:g=val*0.75+0.5:b=val*1.5+0.5,"
                              "lutrgb=r=(val-128)*1.25+128+0.5:g=(val-128)*1.25+128+0.5:b=(val-128)*1.25+128+0.5,"
                              "colorchannelmixer=rr=0.75:rg=0.125:rb=0.125:gr=0.25:gg=0.5:gb=0.25:br=0.0625:bg=0.4375:bb=0.5"));

        // The table turns (r, g, b) into (g, b, r), so every channel changes. Its 512 × 512 pixels
        // hold 64 steps per channel, as 64³ = 512². The same bytes serve the GPU pass and, through
        // the file, ffmpeg.
        const auto hald = testing::hald_of([](const testing::Rgb& c) { return testing::Rgb{c[1], c[2], c[0]}; });
        std::ofstream(dir / "hald", std::ios::binary).write(reinterpret_cast<const char*>(hald.data()), std::streamsize(hald.size()));
        FxOp hue;
        hue.kind = 2;
        hue.image = hald;
        hue.image_w = hue.image_h = 512;
        auto looked_up = bench.gpu_ms(with_copy({hue}));
        if (!looked_up) return fail(looked_up.error());
        std::printf("kind 2 (hue)     GPU %8.1f ms  ffmpeg haldclut %8.1f ms\n", *looked_up,
                    ffmpeg_ms(raw, w, h, frames, "[0][1]haldclut=interp=tetrahedral",
                              " -f rawvideo -pix_fmt rgba -s 512x512 -i " + (dir / "hald").string()));

        FxOp noise;
        noise.kind = 8;
        for (int i = 4; i < 8; ++i) noise.uni[static_cast<std::size_t>(i)] = 1;
        noise.uni[8] = 1;
        // The strength 24 has to match alls=24 in the ffmpeg graph.
        noise.table = testing::noise_tables(24, {false, true, false});
        auto noisy = bench.gpu_ms(with_copy({noise}));
        if (!noisy) return fail(noisy.error());
        std::printf("kind 8 (noise)   GPU %8.1f ms  ffmpeg noise=alls=24:allf=a %8.1f ms\n", *noisy,
                    ffmpeg_ms(raw, w, h, frames, "noise=alls=24:allf=a"));
        return {};
    });
    // Both raw inputs are needed until the last ffmpeg run, so the folder goes only once all cases
    // are over.
    fs::remove_all(dir);
    if (!result) {
        std::fprintf(stderr, "engine: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
