// Whole compiled frames at 1920 × 1080 through the compositor: a layer with
// a source laid over the background, a two-axis fir blur in four passes, a
// lut and a blend, rendered and read back on the GPU in Code8 and Half,
// against the same graph through ffmpeg's CPU filters (gblur with one step,
// lutrgb, overlay, blend) on the same picture in the same run. Prints frames
// per second of each and the pool's created count after every frame (flat
// after the first). CI runs two frames; run it with --frames 100 by hand.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "comp/comp.h"
#include "comp/readout.h"
#include "core/fault.h"
#include "gblur_params.h"

namespace {

using namespace qn::render;
using Clock = std::chrono::steady_clock;

// Both values go into src_handle, so they must differ: the first names the uploaded picture, the
// second the layer kept from the Pop segment.
constexpr std::uint32_t source_handle = 5;
constexpr std::uint32_t kept_key = 0x4000'0001;
constexpr double sigma = 2.0;

// Builds one pass from index and value pairs; words not listed keep their defaults. Word 40 is
// written last and so wins over a pair with that index. It is 1 for Code8 and 0 for Half.
FxOp pass(std::uint32_t kind, std::initializer_list<std::pair<int, float>> words, float eight_bit) {
    FxOp op;
    op.kind = kind;
    for (auto [i, v] : words) op.uni[static_cast<std::size_t>(i)] = v;
    op.uni[40] = eight_bit;
    return op;
}

// The segments run in order: the source is drawn into a pushed layer, Pop keeps that layer under
// kept_key, and the chain lays it over the background, blurs, inverts and finally blends it in
// once more. The ffmpeg graph in run_ffmpeg follows the same steps, so a change here needs one
// there.
CompiledFrame bench_frame(std::uint32_t w, std::uint32_t h, Precision precision) {
    const float eight_bit = precision == Precision::Code8 ? 1.0f : 0.0f;
    CompiledFrame frame;
    frame.w = w;
    frame.h = h;
    frame.precision = precision;
    frame.stage8 = precision == Precision::Code8;
    frame.bg = {20, 40, 60, 255};
    Seg push;
    push.kind = static_cast<std::uint32_t>(SegKind::Push);
    push.w = w;
    push.h = h;
    Seg layer;
    FxOp over_source = pass(25, {{0, 11}}, eight_bit);
    over_source.src_handle = source_handle;
    layer.passes = {over_source};
    Seg pop;
    pop.kind = static_cast<std::uint32_t>(SegKind::Pop);
    pop.out = kept_key;
    Seg chain;
    FxOp over_kept = pass(25, {{0, 11}}, eight_bit);
    over_kept.src_handle = kept_key;
    FxOp input = pass(20, {}, eight_bit);
    // The composed picture goes to slot 9 because the fir passes below are told to read from
    // there.
    input.out_slot = 9;
    chain.passes = {over_kept, input};
    for (FxOp& fir : testing::fir_passes(testing::Gblur(sigma), 1, 0, 9, eight_bit)) chain.passes.push_back(fir);
    FxOp lut = pass(24, {{0, 1}, {1, 1}, {2, 1}}, eight_bit);
    lut.table.resize(4 * 256);
    for (int v = 0; v < 256; ++v) {
        // The table is four runs of 256 values, one per channel. Colour is inverted and alpha left
        // alone: for v = 10, entry 10 is 245 while entry 3 * 256 + 10 = 778 stays 10.
        for (int c = 0; c < 4; ++c) lut.table[static_cast<std::size_t>(c * 256 + v)] = static_cast<float>(c == 3 ? v : 255 - v);
    }
    FxOp blend = pass(25, {{0, 0}, {1, 0.5f}}, eight_bit);
    blend.src_handle = kept_key;
    chain.passes.push_back(lut);
    chain.passes.push_back(blend);
    Seg free;
    free.kind = static_cast<std::uint32_t>(SegKind::Free);
    free.out = kept_key;
    // Free must come last, since the chain reads kept_key twice, first to lay the layer down and
    // then to blend it.
    frame.segs = {push, layer, pop, chain, free};
    return frame;
}

std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) {
    // The fixed seed gives the same noise in every run, which keeps figures comparable.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (auto& b : rgba) b = static_cast<std::uint8_t>(rng() & 255);
    return rgba;
}

bool run_gpu(const Gpu& gpu, Kit& kit, Comp& comp, Precision precision, std::uint32_t w, std::uint32_t h, int frames) {
    // The frame is built once, before the clock starts, so only rendering and read-back are timed.
    // The first frame's set-up is included.
    const CompiledFrame frame = bench_frame(w, h, precision);
    const auto start = Clock::now();
    std::string created;
    for (int n = 0; n < frames; ++n) {
        auto codes = render_frame_codes(gpu, kit, comp, frame);
        if (!codes) {
            std::fprintf(stderr, "frame: %s\n", codes.error().c_str());
            return false;
        }
        // Collects the count after each frame as one line of text. A pool that reuses its textures
        // repeats the same number, as in "12 12" for two frames; a growing one means that frames
        // leave something behind.
        created += (n == 0 ? "" : " ") + std::to_string(comp.pool.created());
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    std::printf("GPU %-5s %u×%u, %d frames: %.2f frames/s with read-back; pool created after each frame: %s\n",
                precision == Precision::Code8 ? "Code8" : "Half", w, h, frames, frames / took.count(), created.c_str());
    return true;
}

bool run_ffmpeg(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h, int frames) {
    const auto dir = std::filesystem::temp_directory_path() / ("qn-frame-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "source.rgba";
    // The temporary stream closes with this statement, so the file is whole before the command
    // starts.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // Input 0 is the endless colour background and input 1 the raw picture, repeated frames - 1
    // times. The picture is split because it is used twice: once under the blur and inversion, and
    // once untouched for the half-opacity blend.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x142838:s=" + size + ":r=25,format=rgba -stream_loop " +
        std::to_string(frames - 1) + " -f rawvideo -pix_fmt rgba -s " + size + " -i " + file.string() +
        " -filter_complex \"[1]split[a][b];[0][a]overlay=0:0:format=rgb:shortest=1,gblur=sigma=" + std::to_string(sigma) +
        ":steps=1,lutrgb=r=negval:g=negval:b=negval[c];[c][b]blend=all_mode=normal:all_opacity=0.5\" -frames:v " +
        std::to_string(frames) + " -f null -";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> took = Clock::now() - start;
    // system has waited for the command, so the folder can go now, ahead of the status check, and
    // a failed run leaves nothing behind either.
    std::filesystem::remove_all(dir);
    if (status != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
        return false;
    }
    std::printf("ffmpeg CPU  %u×%u, %d frames: %.2f frames/s (process start included)\n", w, h, frames,
                frames / took.count());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 2;
    std::uint32_t w = 1920;
    std::uint32_t h = 1080;
    // The index moves by one, so a flag's value is looked at as a flag too; "100" matches neither
    // name and is passed over.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--size") std::sscanf(argv[i + 1], "%ux%u", &w, &h);
    }
    const auto rgba = picture(w, h);
    // Failure has two forms here: an error for trouble in setting up, and plain false when run_gpu
    // has already printed its own message.
    auto ran = engine_guard([&]() -> Result<bool> {
        auto gpu = gpu_open();
        if (!gpu) return fail(gpu.error());
        Kit kit(*gpu);
        Comp comp;
        // The layer refers to the picture by source_handle, so it has to be registered before the
        // first frame.
        if (auto put = comp.put_rgba(*gpu, source_handle, w, h, rgba); !put) return fail(put.error());
        // Both precisions share one kit and one compositor, so the Half run starts with the pool
        // that Code8 left.
        for (Precision precision : {Precision::Code8, Precision::Half}) {
            if (!run_gpu(*gpu, kit, comp, precision, w, h, frames)) return false;
        }
        return true;
    });
    if (!ran || !*ran) {
        if (!ran) std::fprintf(stderr, "%s\n", ran.error().c_str());
        return 1;
    }
    // The device and compositor belonged to the lambda and are gone by now, so they don't compete
    // with ffmpeg for the machine.
    return run_ffmpeg(rgba, w, h, frames) ? 0 : 1;
}
