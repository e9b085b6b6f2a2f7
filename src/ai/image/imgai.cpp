/*
 * Turns a PNG into a cut-out or a depth picture with one model run and stores the outcome as a new
 * PNG. Both tasks go through run_single_pass, which starts the task, feeds a square copy of the
 * picture to the model and brings back the untouched original together with the winning square
 * output. The task then turns that output into bytes, scales them to the original size and writes
 * them into the original's RGBA data. Errors pass up through base::Result, and storing is the last
 * step.
 */
#include "ai/image/imgai.h"

#include <array>

#include <fmt/core.h>

#include "ai/image/ort_session.h"
#include "ai/image/picture_ops.h"
#include "files/file_index.h"
#include "files/media_library.h"
#include "models/model_catalog.h"

namespace qn::ai {
namespace {

// The single-pass tasks: background removal and depth.
struct SinglePass {
    std::string_view label;     // of the log lines
    std::uint32_t side;         // the model's input side
    std::string_view no_output;  // when no output makes a square
};

constexpr SinglePass kMatteTask{"bg", kMatteSide, "модель не вернула матту"};
constexpr SinglePass kDepthTask{"depth", kDepthSide, "модель не вернула карту глубины"};

// The values of the winning square output, with its side.
struct Square {
    // Holds side * side values, so a 518 x 518 output has 268324. The side comes from the output's
    // element count, not from the task, so the model may answer at another size than its input.
    std::vector<float> values;
    std::uint32_t side = 0;
};

// The picture keeps its original size here, because the caller scales the square back onto it.
struct SingleRun {
    Picture picture;
    Square square;
    std::string_view device;
};

// Runs the model once on the picture resized to the task's side and takes
// its largest square float output.
base::Result<SingleRun> run_single_pass(const ImageTaskEnv& env, std::string_view model_id, std::string_view png,
                                        const SinglePass& task) {
    auto start = start_image_task(env.storage_env(), model_id, png);
    if (!start) return std::unexpected(start.error());
    auto picture = start->png.pixels();
    if (!picture) return std::unexpected(picture.error());
    if (picture->width == 0 || picture->height == 0) return base::fail("картинка пустая");
    auto session = ort_session(start->runtime, start->place.folder, task.label, env.neuro_choice());
    if (!session) return std::unexpected(session.error());

    // The picture is stretched to a square without keeping its proportions. That evens out later,
    // when the callers stretch the output back to the original width and height.
    const auto resized = resize_rgba_bilinear(picture->rgba, picture->width, picture->height, task.side, task.side);
    auto tensor = image_to_tensor(resized, task.side, task.side, true);
    // One picture, three colour channels, then height and width; alpha is not fed to the model.
    // The shape has to agree with the tensor's length, for a side of 1024 that is 3 * 1024 * 1024
    // = 3145728 floats.
    const std::array<std::int64_t, 4> shape{1, 3, task.side, task.side};
    const auto& inputs = session->session.inputs();
    if (inputs.empty()) return base::fail("у модели нет входа");
    // Only the first input is fed, but every output is asked for, since the right one is chosen
    // afterwards by its size.
    auto outputs = session->session.run(inputs.front().name, shape, tensor, session->session.output_names());
    if (!outputs) {
        const auto& why = outputs.error();
        return base::fail(fmt::format("{}: {}", why.tensor ? "вход модели не собрался" : "модель отказала", why.text));
    }
    // Both lists get an entry for each output, even for one without floats, so that the index
    // picked from the shapes also fits the values.
    std::vector<OutputShape> shapes;
    std::vector<std::span<const float>> values;
    for (std::size_t i = 0; i < outputs->size(); ++i) {
        auto floats = outputs->floats(i);
        shapes.push_back(OutputShape{floats.has_value(), floats ? floats->values.size() : 0});
        values.push_back(floats ? floats->values : std::span<const float>{});
    }
    const auto best = pick_square_output(shapes);
    if (!best) return base::fail(std::string(task.no_output));
    // The spans point into the outputs, which end with this function, so the winning values are
    // copied out.
    Square square{{values[*best].begin(), values[*best].end()}, static_cast<std::uint32_t>(square_side(shapes[*best].count))};
    return SingleRun{std::move(*picture), std::move(square), session->device};
}

base::Result<ImageTaskResult> stored(const ImageTaskEnv& env, const Picture& picture, std::string_view device) {
    auto name = store_png_result(env.storage_env(), picture);
    if (!name) return std::unexpected(name.error());
    return ImageTaskResult{std::move(*name), picture.width, picture.height, std::string(device)};
}

}  // namespace

// A null pointer falls back to the process-wide environment, so callers can leave the field unset.
const storage::StorageEnv& ImageTaskEnv::storage_env() const {
    return storage != nullptr ? *storage : storage::storage_env();
}

base::Result<ModelPlace> image_model_dir(const storage::StorageEnv& env, std::string_view model_id) {
    const auto entry = models::model_entry(model_id);
    if (!entry) return base::fail(fmt::format("неизвестная модель: {}", model_id));
    auto files = files::files_path(env);
    if (!files) return std::unexpected(files.error());
    // Any state but "ready" is refused, so a partly installed model never gets as far as a
    // session.
    if (models::model_state(*files, *entry).state != "ready") {
        return base::fail(fmt::format("«{}» не установлена целиком — Настройки → ИИ → Модели", entry->label));
    }
    return ModelPlace{*files, models::model_dir(*files, entry->id)};
}

// The order decides which error is shown: a missing model or runtime is reported before a broken
// picture. The reader's pixels are only asked for later, in run_single_pass.
base::Result<TaskStart> start_image_task(const storage::StorageEnv& env, std::string_view model_id,
                                         std::string_view png) {
    auto place = image_model_dir(env, model_id);
    if (!place) return std::unexpected(place.error());
    auto runtime = ort_load_runtime(place->files, model_id);
    if (!runtime) return std::unexpected(runtime.error());
    auto reader = read_png_b64(png);
    if (!reader) return std::unexpected(reader.error());
    return TaskStart{std::move(*place), std::move(*runtime), std::move(*reader)};
}

// Encoding comes first, so a picture that cannot be encoded fails before the media folder is
// looked up.
base::Result<std::string> store_png_result(const storage::StorageEnv& env, const Picture& picture) {
    auto bytes = encode_png(picture);
    if (!bytes) return std::unexpected(bytes.error());
    auto folder = files::media_dir(env);
    if (!folder) return std::unexpected(folder.error());
    return files::save_media_bytes(*folder, *bytes, "png");
}

// The caller chooses the model here, whereas depth_map is tied to one model id.
base::Result<ImageTaskResult> bg_remove(const ImageTaskEnv& env, const BgRemoveArgs& args) {
    auto run = run_single_pass(env, args.model_id, args.png, kMatteTask);
    if (!run) return std::unexpected(run.error());
    Picture& picture = run->picture;
    const auto alpha = matte_to_alpha(run->square.values);
    // One channel is scaled, giving one byte for each pixel of the original picture.
    const auto sized = resize_bilinear(alpha, 1, run->square.side, run->square.side, picture.width, picture.height);
    // Only the fourth byte of each RGBA pixel changes: for pixel 2 that is byte 2 * 4 + 3 = 11.
    // The old alpha is overwritten, not multiplied in.
    for (std::size_t i = 0; i < sized.size(); ++i) picture.rgba[i * 4 + 3] = sized[i];
    return stored(env, picture, run->device);
}

base::Result<ImageTaskResult> depth_map(const ImageTaskEnv& env, const DepthMapArgs& args) {
    auto run = run_single_pass(env, kDepthModelId, args.png, kDepthTask);
    if (!run) return std::unexpected(run.error());
    Picture& picture = run->picture;
    const auto grey = depth_to_gray(run->square.values);
    const auto sized = resize_bilinear(grey, 1, run->square.side, run->square.side, picture.width, picture.height);
    for (std::size_t i = 0; i < sized.size(); ++i) {
        std::uint8_t* p = picture.rgba.data() + i * 4;
        // The same grey goes into red, green and blue, and the alpha becomes 255, so nothing of
        // the original picture remains but its size.
        p[0] = p[1] = p[2] = sized[i];
        p[3] = 255;
    }
    return stored(env, picture, run->device);
}

}  // namespace qn::ai
