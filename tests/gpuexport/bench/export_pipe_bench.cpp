// The GPU export's frame road at 1920 × 1080 in each read-back kind: render
// (a source laid over the background), output pass, read-back with one
// frame in flight, conversion into the pipe form and the pipe into ffmpeg
// writing ffv1, against ffmpeg reading the same raw frames from a file with
// the same command line. Prints frames per second of each road, the engine
// alone and the conversion alone, and the share the pipe and the
// conversion add. CI runs three frames per kind; by hand --frames 100.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "comp/export_frame.h"
#include "core/fault.h"
#include "gpuexport/encoder_input.h"
#include "gpuexport/encoder_proc.h"
#include "gpuexport/gx_fixture.h"

namespace {

using namespace qn;
using render::ReadbackKind;

// main stores the source picture under this handle and run_kind compiles its frame with it; the
// two must agree, or the frame would name a picture that was never put.
constexpr std::uint32_t source_handle = 5;

// The kind decides which bytes come back and `pipe` tells ffmpeg how to read them. Raw video has
// no header, so both must mean one layout: at 1920×1080, rgba takes 8,294,400 bytes a frame,
// rgba64le twice that and gbrapf32le four times.
struct Kind {
    const char* name;
    ReadbackKind kind;
    const char* pipe;
};

// Keeps one submission waiting while the next is made, so frames come out one call late. With
// three frames, next() gives nothing, frame 0 and frame 1, and drain() gives frame 2.
struct Road {
    render::Gpu& gpu;
    render::Kit& kit;
    render::Comp& comp;
    render::CompiledFrame frame;
    render::ExportReadContext context;
    // Empty before the first next() and again after drain(), which lets run_kind use the same Road
    // for the engine pass and then for the pipe pass.
    std::optional<render::ExportReadback> in_flight;

    // Submits the next frame and answers the previous one's bytes (none for the first).
    render::Result<std::vector<std::uint8_t>> next() {
        // The exchange leaves the context without a slot, so a later call cannot hand over the
        // same one unless it has been put back in between.
        auto readback = render::render_export_frame(gpu, kit, comp, frame, render::OutKind::of(context.readback_kind),
                                                    frame.w, frame.h, std::exchange(context.readback_slot, std::nullopt));
        if (!readback) return render::fail(readback.error());
        // The new frame is already submitted when the older one is taken out and waited for.
        // Waiting first would leave nothing in flight and lose the overlap that is being measured.
        std::optional<render::ExportReadback> ready = std::exchange(in_flight, std::move(*readback));
        // An empty vector means there is no frame yet, not a failure; callers have to check for it
        // before sending.
        if (!ready) return std::vector<std::uint8_t>{};
        return render::export_readback_wait(context, std::move(*ready));
    }
    // The last frame's bytes.
    render::Result<std::vector<std::uint8_t>> drain() {
        // Emptied before the wait, so a second drain() fails with a message instead of waiting
        // twice on one read-back.
        auto last = std::exchange(in_flight, std::nullopt);
        if (!last) return render::fail("no frame in flight");
        return render::export_readback_wait(context, std::move(*last));
    }
};

// Both ffmpeg runs take their arguments from here and differ only in the output path and the input
// that run_kind swaps. The length follows from the count: 3 frames at 25 a second are 0.12 s.
std::vector<std::string> command_line(const Kind& k, std::uint32_t w, std::uint32_t h, int frames,
                                      const std::filesystem::path& out) {
    const media::ExportSpec spec = gpuexport::testing::spec_of("nested", w, h, 25, frames / 25.0);
    return gpuexport::encoder_command_line(spec, "ffv1", k.pipe, std::nullopt, 8, out.string());
}

bool run_kind(render::Gpu& gpu, render::Kit& kit, render::Comp& comp, const Kind& k, std::uint32_t w, std::uint32_t h,
              int frames, const std::filesystem::path& dir) {
    // The flag goes to the read-back context and to planar_float_bytes alike, so both conversions
    // agree on whether there is an alpha plane. It is true for the three kinds that main runs.
    const bool alpha = std::string_view(k.pipe) != "gbrpf32le";
    Road road{gpu, kit, comp, gpuexport::testing::source_over(w, h, {20, 40, 60, 255}, source_handle), {&gpu, std::nullopt, w, h, alpha, k.kind}, std::nullopt};

    // The engine alone, conversion included; the last frame is kept for the file road.
    std::vector<std::uint8_t> kept;
    bool ok = true;
    const double engine_ms = bench::time_ms([&] {
        for (int n = 0; n < frames && ok; ++n) {
            auto bytes = road.next();
            if (!bytes) {
                std::fprintf(stderr, "%s: %s\n", k.name, bytes.error().c_str());
                ok = false;
            }
        }
        // Drained inside the timed part, so the time covers the last frame too, and also after a
        // failed next(), which can leave the previous frame in flight.
        auto bytes = road.drain();
        if (!bytes) ok = false;
        else kept = std::move(*bytes);
    });
    if (!ok) return false;

    // The conversion alone, on one frame of floats.
    double convert_ms = 0;
    // Bits8 has no conversion from floats to time, so its figure is printed as 0.0.
    if (k.kind != ReadbackKind::Bits8) {
        // Widening w first keeps the product out of 32-bit arithmetic, where a large --size could
        // wrap.
        const std::vector<float> floats(std::size_t{w} * h * 4, 0.5f);
        convert_ms = bench::time_ms([&] {
            for (int n = 0; n < frames; ++n) {
                auto out = k.kind == ReadbackKind::Bits16 ? render::rgba16_bytes(floats)
                                                          : render::planar_float_bytes(floats, w, h, alpha);
                if (out.empty()) std::abort();
            }
        });
    }

    // Through the pipe: render, read back, convert and hand over.
    const auto pipe_out = dir / (std::string("qn-pipe-bench-") + k.name + ".mkv");
    // The start of the encoder stays outside pipe_ms; the clock runs from the first submission
    // until encoder_wait returns.
    auto encoder = gpuexport::start_encoder("ffmpeg", command_line(k, w, h, frames, pipe_out));
    if (!encoder) {
        std::fprintf(stderr, "%s\n", encoder.error().message.c_str());
        return false;
    }
    const double pipe_ms = bench::time_ms([&] {
        for (int n = 0; n < frames && ok; ++n) {
            auto bytes = road.next();
            if (bytes && !bytes->empty()) ok = bool(gpuexport::encoder_send_frame(*encoder, std::move(*bytes)));
            if (!bytes) {
                std::fprintf(stderr, "%s: %s\n", k.name, bytes.error().c_str());
                ok = false;
            }
        }
        // After a failure the `&&` skips the sending, but the drain has already run, so the
        // read-back is not left behind.
        if (auto bytes = road.drain(); bytes) ok = ok && bool(gpuexport::encoder_send_frame(*encoder, std::move(*bytes)));
        // Waiting belongs to the measurement, since frames already handed over may still be
        // encoding. It also runs after a failed send, because the encoder's own lines tell why.
        auto waited = gpuexport::encoder_wait(*encoder);
        if (!waited) {
            for (const auto& line : waited.error().lines) std::fprintf(stderr, "%s\n", line.c_str());
            ok = false;
        }
    });
    if (!ok) {
        std::fprintf(stderr, "%s: the pipe road failed\n", k.name);
        return false;
    }

    // The same command line reading the same raw frames from a file.
    const auto raw = dir / (std::string("qn-pipe-bench-") + k.name + ".raw");
    // The temporary stream closes at the end of this statement, so the whole frame is in the file
    // before ffmpeg opens it.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(kept.data()), std::streamsize(kept.size()));
    auto args = command_line(k, w, h, frames, dir / (std::string("qn-file-bench-") + k.name + ".mkv"));
    std::string command = "ffmpeg -loglevel error";
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Replaces the pair `-i pipe:0` with the raw file. -stream_loop counts repeats after the
        // first pass and must precede its -i: for 3 frames it is 2, and the single kept frame is
        // read three times.
        if (args[i] == "-i" && i + 1 < args.size() && args[i + 1] == "pipe:0") {
            command += " -stream_loop " + std::to_string(frames - 1) + " -i " + bench::shell_quoted(raw);
            ++i;
        } else {
            command += " " + bench::shell_quoted(args[i]);
        }
    }
    const double file_ms = bench::time_ms([&] { ok = bench::shell(command); });
    // Removed before `ok` is looked at, so a failed ffmpeg run leaves no files here either.
    std::filesystem::remove(raw);
    std::filesystem::remove(pipe_out);
    std::filesystem::remove(dir / (std::string("qn-file-bench-") + k.name + ".mkv"));
    if (!ok) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
        return false;
    }
    const auto fps = [frames](double ms) { return frames * 1000.0 / ms; };
    // The last figure is a share of the pipe road's time: 120 ms through the pipe against 90 ms
    // from the file gives 25 %. It turns negative when the pipe road is the faster one.
    std::printf("%-6s %s %u×%u, %d frames: pipe %.2f frames/s | file %.2f frames/s | engine with conversion %.2f frames/s"
                " | conversion %.1f ms a frame | pipe and conversion add %.0f %% over ffmpeg from a file\n",
                k.name, k.pipe, w, h, frames, fps(pipe_ms), fps(file_ms), fps(engine_ms), convert_ms / frames,
                100.0 * (pipe_ms - file_ms) / pipe_ms);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 3;
    std::uint32_t w = 1920;
    std::uint32_t h = 1080;
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    // Arguments are read in pairs; a last flag without a value is ignored, and an unknown flag is
    // passed over with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        // Text that is no number counts as 0 and is raised to 1. This also keeps -stream_loop at 0
        // or more, as -1 would make ffmpeg loop without end.
        if (flag == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--size") std::sscanf(argv[i + 1], "%ux%u", &w, &h);
        if (flag == "--dir") dir = argv[i + 1];
    }
    auto ran = render::engine_guard([&]() -> render::Result<void> {
        auto gpu = render::gpu_open();
        if (!gpu) return render::fail(gpu.error());
        render::Kit kit(*gpu);
        render::Comp comp;
        std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
        // Keeps bits 24 to 31 of the product, which gives the same uneven picture in each run:
        // byte 1 becomes 158 and byte 2 becomes 60.
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
        if (auto put = comp.put_rgba(*gpu, source_handle, w, h, rgba); !put) return render::fail(put.error());
        const Kind kinds[] = {{"Bits8", ReadbackKind::Bits8, "rgba"},
                              {"Bits16", ReadbackKind::Bits16, "rgba64le"},
                              {"Float", ReadbackKind::Float, "gbrapf32le"}};
        for (const Kind& k : kinds) {
            // run_kind has already printed the reason; the first failing kind ends the run and the
            // remaining kinds are not tried.
            if (!run_kind(*gpu, kit, comp, k, w, h, frames, dir)) return render::fail("failed");
        }
        return {};
    });
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
