#pragma once
// The image tasks on ONNX models: background removal and depth maps here,
// upscaling in upscale.h. Each run resolves its installed model, loads the
// runtime, builds a session of its own, runs it and stores the resulting
// PNG in the media library; nothing is kept between runs and nothing is
// stored when a run fails.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ai/image/neuro_adapter.h"
#include "ai/image/ort.h"
#include "ai/image/png_codec.h"
#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::ai {

inline constexpr std::string_view kDepthModelId = "depth-anything-v2-small";
inline constexpr std::uint32_t kMatteSide = 1024;
inline constexpr std::uint32_t kDepthSide = 518;

// What a run needs from the program around it.
struct ImageTaskEnv {
    const storage::StorageEnv* storage = nullptr;  // null: the process-wide one
    // The avoid texts and adapters for a runtime with a graphics provider.
    std::function<NeuroChoice()> neuro;
    // Bytes the machine can give without swapping; empty: asked of the system.
    std::function<std::optional<std::uint64_t>()> available_memory;

    const storage::StorageEnv& storage_env() const;
    NeuroChoice neuro_choice() const { return neuro ? neuro() : NeuroChoice{}; }
};

struct ImageTaskResult {
    std::string src;  // file name in files/_media
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::string on;  // the device label
    static constexpr auto fields = std::tuple{
        base::field("src", &ImageTaskResult::src),
        base::field("w", &ImageTaskResult::w),
        base::field("h", &ImageTaskResult::h),
        base::field("on", &ImageTaskResult::on),
    };
};

struct BgRemoveArgs {
    std::string model_id;
    std::string png;
    static constexpr auto fields =
        std::tuple{base::field("modelId", &BgRemoveArgs::model_id), base::field("png", &BgRemoveArgs::png)};
};

struct DepthMapArgs {
    std::string png;
    static constexpr auto fields = std::tuple{base::field("png", &DepthMapArgs::png)};
};

// The folder of an installed model; "неизвестная модель: {id}", "storage
// root not set" or "«{label}» не установлена целиком — …" otherwise. Also
// answers the storage root's files folder.
struct ModelPlace {
    std::filesystem::path files;
    std::filesystem::path folder;
};
base::Result<ModelPlace> image_model_dir(const storage::StorageEnv& env, std::string_view model_id);

// A model, its runtime and the picture of a run, ready for the session.
struct TaskStart {
    ModelPlace place;
    RuntimePtr runtime;
    PngReader png;
};
base::Result<TaskStart> start_image_task(const storage::StorageEnv& env, std::string_view model_id,
                                         std::string_view png);

// Encodes the picture and stores it in the media library; the file name.
base::Result<std::string> store_png_result(const storage::StorageEnv& env, const Picture& picture);

// `bg_remove`: the picture with its alpha replaced by the model's matte.
base::Result<ImageTaskResult> bg_remove(const ImageTaskEnv& env, const BgRemoveArgs& args);

// `depth_map`: an opaque grey picture of the same size, nearer brighter.
base::Result<ImageTaskResult> depth_map(const ImageTaskEnv& env, const DepthMapArgs& args);

}  // namespace qn::ai
