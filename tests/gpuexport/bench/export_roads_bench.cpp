// One scene through both export roads in one run: a generated H.264 clip
// with a title picture with alpha laid over it, exported by the export
// pipeline's CPU filter graph (ffmpeg_export_body) and by the GPU export
// (the clip's frames decoded here and sent as sources, as the interface
// does for clips it does not hand to native decoding: as 4:2:0 planes for
// the engine's converter and, for comparison, as RGBA; the compiled frames
// written with the test writer); same size, rate, codec and quality.
// The GPU export runs twice more with the clip decoded natively (named in
// "x-vids"): once as the calibration chooses (the YUV form for this tagged
// clip) and once forced to RGBA by an ffprobe that tells no colours.
// Prints frames per second of every road, the ratios and the bytes per
// pixel each native form sends through the decoder's pipe, and for each
// GPU road the export thread's milliseconds a frame by stage, the time
// outside rendering summed; fails only
// when a road fails. Full run: --frames 10; by hand: --frames 250; smoke:
// --frames 1 --size 320x180.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "core/fault.h"
#include "gpuexport/export_finish.h"
#include "gpuexport/clip_decoder.h"
#include "gpuexport/export_start.h"
#include "gpuexport/request_parts.h"
#include "media/bench/bench_setup.h"
#include "media/export/export_command.h"
#include "gpuexport/gx_frames.h"

namespace {

using namespace qn;
namespace fs = std::filesystem;

// The frame size; --size changes it for a short run.
std::uint32_t W = 1920;
std::uint32_t H = 1080;
constexpr std::uint32_t clip_handle = 1;
constexpr std::uint32_t title_handle = 2;

media::ExportClip clip_of(const fs::path& path, double length) {
    media::ExportClip c;
    c.path = path.string();
    c.kind = "video";
    c.out = length;
    c.speed = 1;
    c.volume = 1;
    c.scale = 1;
    c.opacity = 1;
    return c;
}

media::ExportSpec spec_of(const std::string& name, int frames) {
    media::ExportSpec spec;
    spec.w = W;
    spec.h = H;
    spec.fps = 25;
    spec.total = frames / 25.0;
    spec.codec = "h264";
    spec.quality = 23;
    spec.rate_mode = "quality";
    spec.depth = 8;
    spec.name = name;
    return spec;
}

// Decoded frames of a file, RGBA or 4:2:0 planes, one at a time.
class Decoder {
public:
    explicit Decoder(const fs::path& file, bool yuv = false) : yuv_(yuv) {
        const std::string command = "ffmpeg -v error -nostdin -i " + bench::shell_quoted(file) +
                                    " -f rawvideo -pix_fmt " + (yuv ? "yuv420p" : "rgba") + " -";
        pipe_ = ::popen(command.c_str(), "r");
    }
    ~Decoder() {
        if (pipe_ != nullptr) ::pclose(pipe_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    bool next(std::string& frame) {
        frame.resize(gpuexport::decoder_frame_size(W, H, yuv_));
        return pipe_ != nullptr && std::fread(frame.data(), 1, frame.size(), pipe_) == frame.size();
    }

private:
    FILE* pipe_ = nullptr;
    bool yuv_ = false;
};

gpuexport::GpuRequest request(gpuexport::RequestHeaders headers, std::string body) {
    gpuexport::GpuRequest r;
    r.headers = std::move(headers);
    r.raw = std::move(body);
    return r;
}

// How the clip reaches the export.
enum class Road { page_yuv, page_rgba, native };

base::Result<gpuexport::StageTimes> gpu_road(const media::MediaEnv& env, media::FfmpegState& state, const fs::path& video,
                                             const fs::path& title, int frames, Road road) {
    const bool native = road == Road::native;
    gpuexport::GpuExportState exports;
    gpuexport::GpuExportBeginArgs args;
    args.job = "bench-gpu";
    args.spec = spec_of("gpu.mp4", frames);
    args.frames = static_cast<std::uint64_t>(frames);
    if (native) {
        auto film = clip_of(video, frames / 25.0);
        film.muted = true;
        args.clips.items = {film};
        args.keys = {"clip"};
    }
    auto started = gpuexport::gpu_export_start(env, state, exports, args, [] {
        return render::engine_guard([] { return render::gpu_open(); });
    });
    if (!started) return std::unexpected(started.error());
    const auto size = [](std::uint32_t handle) {
        return gpuexport::RequestHeaders{{"x-job", "bench-gpu"}, {"x-handle", std::to_string(handle)},
                                         {"x-w", std::to_string(W)}, {"x-h", std::to_string(H)}};
    };
    std::string rgba;
    Decoder title_picture(title);
    if (!title_picture.next(rgba)) return base::fail("the title does not decode");
    base::Result<void> sent = gpuexport::gpu_export_source(exports, request(size(title_handle), rgba));
    const std::vector<std::uint8_t> body = gpuexport::testing::frame_over(W, H, {clip_handle, title_handle});
    Decoder decoder(video, road == Road::page_yuv);
    auto clip_source = size(clip_handle);
    if (road == Road::page_yuv) {
        // The generated clip carries no colour tags: ffmpeg's BT.601 in limited range.
        clip_source.insert({{"x-fmt", "yuv420p"}, {"x-matrix", "0"}, {"x-range", "tv"}});
    }
    for (int n = 0; n < frames && sent; ++n) {
        gpuexport::RequestHeaders headers{{"x-job", "bench-gpu"}, {"x-n", std::to_string(n)}};
        if (native) {
            headers["x-vids"] = "[[" + std::to_string(clip_handle) + ",\"clip\"]]";
        } else {
            if (!decoder.next(rgba)) return base::fail("the clip ended early");
            sent = gpuexport::gpu_export_source(exports, request(clip_source, rgba));
        }
        if (sent) sent = gpuexport::gpu_export_frame(exports, request(headers, std::string(body.begin(), body.end())));
    }
    auto finished = gpuexport::gpu_export_finish(env, state, exports, {"bench-gpu", !sent});
    if (!sent) return std::unexpected(sent.error());
    if (!finished) return std::unexpected(finished.error());
    return finished->times;
}

// Milliseconds a frame of each stage of the export thread, and the sum
// outside rendering (decode, transfer, read-back, encode).
void print_stages(const char* road, const gpuexport::StageTimes& t, double wall_ms) {
    const double n = t.frames > 0 ? double(t.frames) : 1.0;
    const auto ms = [n](gpuexport::StageTimes::Span span) { return double(span.count()) / 1e6 / n; };
    std::printf("%-14s %.1f ms a frame: outside rendering %.1f (decoders' start %.1f | decode %.1f | transfer %.1f |"
                " read-back %.1f | encode %.1f | drain %.1f) | rendering %.1f (record %.1f | device %.1f)\n",
                road, wall_ms / n, ms(t.outside()), ms(t.open), ms(t.decode), ms(t.transfer), ms(t.readback),
                ms(t.encode), ms(t.drain), ms(t.record + t.gpu), ms(t.record), ms(t.gpu));
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 10;
    fs::path dir = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--size") std::sscanf(argv[i + 1], "%ux%u", &W, &H);
        if (flag == "--dir") dir = argv[i + 1];
    }
    media::bench::Work work(dir, "qn-export-roads-bench");
    work.state.store_tools(media::FfmpegTools{"ffmpeg", "ffprobe", "", "path"});
    const double seconds = frames / 25.0;
    const fs::path video = work.folder / "clip.mp4";
    const fs::path title = work.folder / "title.png";
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    if (!media::bench::generate({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds),
                                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                                video) ||
        !media::bench::generate({"-f", "lavfi", "-i", "color=c=white@0.0:size=" + size +
                                     ",format=rgba,drawbox=x=100:y=800:w=1200:h=160:color=yellow@0.7:t=fill",
                                 "-frames:v", "1"},
                                title)) {
        return 1;
    }
    auto picture = clip_of(title, seconds);
    picture.still = true;
    auto film = clip_of(video, seconds);
    film.muted = true;  // the generated clip has no sound
    const std::vector<media::ExportClip> clips = {film, picture};

    base::Result<void> cpu_ran;
    const double cpu_ms = bench::time_ms([&] {
        auto done = media::ffmpeg_export_body(work.env, work.state,
                                              media::FfmpegExportArgs{"bench-cpu", spec_of("cpu.mp4", frames), {clips}, std::nullopt});
        if (!done) cpu_ran = std::unexpected(done.error());
    });
    if (!cpu_ran) {
        std::fprintf(stderr, "CPU road: %s\n", cpu_ran.error().message.c_str());
        std::system(("tail -n 15 " + bench::shell_quoted(work.folder / "root/files/_export/last-render-error.log") + " >&2").c_str());
        return 1;
    }
    base::Result<gpuexport::StageTimes> gpu_ran;
    const double gpu_ms = bench::time_ms([&] { gpu_ran = gpu_road(work.env, work.state, video, title, frames, Road::page_yuv); });
    if (!gpu_ran) return std::fprintf(stderr, "GPU road: %s\n", gpu_ran.error().message.c_str()), 1;
    base::Result<gpuexport::StageTimes> page_rgba_ran;
    const double page_rgba_ms =
        bench::time_ms([&] { page_rgba_ran = gpu_road(work.env, work.state, video, title, frames, Road::page_rgba); });
    if (!page_rgba_ran) return std::fprintf(stderr, "GPU road, RGBA: %s\n", page_rgba_ran.error().message.c_str()), 1;
    base::Result<gpuexport::StageTimes> yuv_ran;
    const double yuv_ms = bench::time_ms([&] { yuv_ran = gpu_road(work.env, work.state, video, title, frames, Road::native); });
    if (!yuv_ran) return std::fprintf(stderr, "native clip: %s\n", yuv_ran.error().message.c_str()), 1;
    // Neither the start's measure (the run with -show_format) nor the colour
    // probe tells a pixel format, so the clip takes the RGBA form; the rest
    // goes to the real ffprobe.
    const fs::path blind = work.folder / "ffprobe-blind";
    std::ofstream(blind) << "#!/bin/sh\ncase \"$*\" in\n"
                            "*stream=pix_fmt,color_space,color_range*) echo {}; exit 0;;\n"
                            "*-show_format*) ffprobe \"$@\" | sed 's/\"pix_fmt\"/\"blind_pix_fmt\"/'; exit 0;;\n"
                            "esac\nexec ffprobe \"$@\"\n";
    fs::permissions(blind, fs::perms::owner_all);
    work.state.store_tools(media::FfmpegTools{"ffmpeg", blind.string(), "", "path"});
    base::Result<gpuexport::StageTimes> rgba_ran;
    const double rgba_ms = bench::time_ms([&] { rgba_ran = gpu_road(work.env, work.state, video, title, frames, Road::native); });
    if (!rgba_ran) return std::fprintf(stderr, "native clip in RGBA: %s\n", rgba_ran.error().message.c_str()), 1;

    const double cpu_fps = frames * 1000.0 / cpu_ms;
    const double gpu_fps = frames * 1000.0 / gpu_ms;
    const double page_rgba_fps = frames * 1000.0 / page_rgba_ms;
    const double yuv_fps = frames * 1000.0 / yuv_ms;
    const double rgba_fps = frames * 1000.0 / rgba_ms;
    const double pixels = double(W) * H;
    std::printf("%d frames of %s H.264 with a title over it: CPU filter graph %.2f frames/s | GPU export %.2f frames/s"
                " | GPU / CPU %.2f\n",
                frames, size.c_str(), cpu_fps, gpu_fps, gpu_fps / cpu_fps);
    std::printf("page clip: as 4:2:0 planes %.2f frames/s | as RGBA %.2f frames/s | RGBA / CPU %.2f\n", gpu_fps,
                page_rgba_fps, page_rgba_fps / cpu_fps);
    std::printf("native clip: YUV form %.2f frames/s (%.2f bytes a pixel through the pipe) | RGBA form %.2f frames/s"
                " (%.2f bytes a pixel) | YUV / CPU %.2f | RGBA / CPU %.2f\n",
                yuv_fps, double(gpuexport::decoder_frame_size(W, H, true)) / pixels, rgba_fps,
                double(gpuexport::decoder_frame_size(W, H, false)) / pixels, yuv_fps / cpu_fps, rgba_fps / cpu_fps);
    print_stages("GPU export", *gpu_ran, gpu_ms);
    print_stages("page RGBA", *page_rgba_ran, page_rgba_ms);
    print_stages("native YUV", *yuv_ran, yuv_ms);
    print_stages("native RGBA", *rgba_ran, rgba_ms);
    return 0;
}
