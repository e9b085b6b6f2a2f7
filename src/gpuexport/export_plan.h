#pragma once
// What the GPU export's start hands to its export thread, and the render
// state the thread builds from it for the render loop.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "comp/comp.h"
#include "comp/export_frame.h"
#include "core/gpu.h"
#include "fx/kit.h"
#include "gpuexport/clip_decoder.h"
#include "gpuexport/gpu_export_state.h"
#include "gpuexport/output_args.h"
#include "media/encoder/media_env.h"
#include "media/export/export_staging.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"
#include "yuv/yuv.h"

namespace qn::gpuexport {

// A clip the native side decodes itself, with the size its frames come in.
struct NativeClip {
    media::ExportClip clip;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The first picture stream's colours from the start's measure; none: ask at first use.
    std::optional<StreamColors> colors;
};
using NativeClips = std::map<std::string, NativeClip>;

// The thread's one start-up answer: the adapter report, or why it failed.
using StartupReply = base::Result<std::string>;

struct GpuExportPlan {
    media::ExportSpec spec;
    const media::MediaEnv* env = nullptr;
    std::string job;
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
    Texts args;  // the encoder's complete argument list
    std::string encoder;
    std::optional<media::ExportStaging> staging;  // where the encoder writes, published on success
    std::optional<std::filesystem::path> audio;   // the pre-rendered sound
    NativeClips natives;
    std::stop_token cancel;
    std::shared_ptr<GpuExportStatus> status;
    std::uint64_t frames = 0;
    std::uint32_t bits = 8;
    std::optional<MessageReceiver> messages;
    std::promise<StartupReply> reply;
};

struct ExportRenderContext;

// Fills one source from a natively decoded clip for frame n.
using NativeFeed = std::function<base::Result<void>(ExportRenderContext& context, std::int64_t n,
                                                    std::uint32_t handle, const std::string& key)>;

struct ExportRenderContext {
    std::unique_ptr<render::Gpu> gpu;
    std::unique_ptr<render::Kit> kit;
    std::unique_ptr<render::Comp> comp;
    std::unique_ptr<render::YuvKit> yuv_kit;
    NativeClips natives;
    // One decoder per natively decoded clip met so far, by clip key.
    std::map<std::string, ClipDecoder> decoders;
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
    double fps = 0;
    // The native decoders' priority: the export's own.
    base::Priority decoder_priority = base::Priority::below_normal;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The read-back kind, the pipe's alpha and the spare read-back buffer.
    render::ExportReadContext read;
    std::optional<render::ExportReadback> pending;
    NativeFeed native_feed;
    StageTimes times;
};

}  // namespace qn::gpuexport
