#pragma once
// GPU exports driven the way the interface drives them, on lavapipe with
// Debian's ffmpeg, in a storage root of each test's own; and the checks
// every outcome must pass (nothing left registered, no child, no
// temporary file).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/fault.h"
#include "core/gpu.h"
#include "gpuexport/export_finish.h"
#include "gpuexport/export_start.h"
#include "gpuexport/request_parts.h"
#include "media/encoder/job_progress.h"
#include "media/real_tool.h"
#include "gpuexport/gx_frames.h"

namespace qn::gpuexport::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline render::Result<render::Gpu> open_vulkan() {
    return render::engine_guard([] { return render::gpu_open(render::GpuOptions{std::string("vulkan"), false}); });
}

// The picture of frame n: every channel moves from pixel to pixel.
inline std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, int n) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        rgba.push_back(std::uint8_t(i * 7 + n * 31));
        rgba.push_back(std::uint8_t(i / w * 3 + n * 5));
        rgba.push_back(std::uint8_t(255 - i % w - n));
        rgba.push_back(255);
    }
    return rgba;
}

// A title: opaque white bars on every eighth row, clear elsewhere.
inline std::vector<std::uint8_t> title(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 0);
    for (std::uint32_t y = 0; y < h; y += 8) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
            p[0] = p[1] = p[2] = p[3] = 255;
        }
    }
    return rgba;
}

// The children of this process still running.
inline std::vector<int> child_processes() {
    std::vector<int> children;
    const int self = ::getpid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        // The process runner's guardian lives as long as this program: qn-guardian, or a fork of this program.
        std::error_code error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (exe.filename() == "qn-guardian" || exe == fs::read_symlink("/proc/self/exe", error)) continue;
        if (parent == self && state != "Z") children.push_back(std::stoi(name));
    }
    return children;
}

class GpuExportRun : public media::testing::RealTool {
public:
    void SetUp() override {
        state.store_tools(media::FfmpegTools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe", "", "path"});
    }

    fs::path export_dir() const { return f.root / "files" / "_export"; }

    GpuExportBeginArgs args_of(std::string job, media::ExportSpec spec, std::uint64_t frames) {
        GpuExportBeginArgs args;
        args.job = std::move(job);
        args.spec = std::move(spec);
        args.bits = 8;
        args.frames = frames;
        return args;
    }

    base::Result<GpuExportStarted> begin(GpuExportBeginArgs args, const GpuOpener& opener = open_vulkan) {
        return gpu_export_start(env, state, exports, std::move(args), opener);
    }

    base::Result<void> source(const std::string& job, std::uint32_t handle, std::uint32_t w, std::uint32_t h,
                              const std::vector<std::uint8_t>& rgba) {
        GpuRequest request;
        request.headers = {{"x-job", job}, {"x-handle", std::to_string(handle)}, {"x-w", std::to_string(w)},
                           {"x-h", std::to_string(h)}};
        request.raw = std::string(rgba.begin(), rgba.end());
        return gpu_export_source(exports, request);
    }

    base::Result<void> frame(const std::string& job, std::int64_t n, const std::vector<std::uint8_t>& body,
                             std::optional<std::uint32_t> drop = std::nullopt) {
        GpuRequest request;
        request.headers = {{"x-job", job}, {"x-n", std::to_string(n)}};
        if (drop) request.headers["x-drop"] = "[" + std::to_string(*drop) + "]";
        request.raw = std::string(body.begin(), body.end());
        return gpu_export_frame(exports, request);
    }

    base::Result<GpuExportFinished> end(const std::string& job, bool abort = false) {
        return gpu_export_finish(env, state, exports, GpuExportEndArgs{job, abort});
    }

    // Every outcome leaves nothing of the export behind.
    void expect_nothing_left(const std::string& job) {
        EXPECT_EQ(exports.find(job), nullptr);
        EXPECT_FALSE(state.has_jobs());
        EXPECT_FALSE(state.cancel_job(job));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!child_processes().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(child_processes().empty());
        // The thread has been joined: its device, pools and decoders are gone with it.
        EXPECT_EQ(render::open_device_count(), 0u) << "the ended export left its render device open";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(export_dir(), error)) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with(".")) << name;
            EXPECT_EQ(name.find(".gx-audio"), std::string::npos) << name;
        }
    }

    std::vector<base::json::Value> progress() const { return f.events.payloads(std::string(media::ffmpeg_progress_event)); }

    GpuExportState exports;
};

}  // namespace qn::gpuexport::testing
