#pragma once
// The image engine's command line and the files that pass between the
// program and the engine: the model's weight files named by the catalogue,
// the input pictures the page sends, and the pictures the engine writes
// into the model's work folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/model_types.h"

namespace qn::gen {

// Inside the model's folder; holds the input pictures and the outputs.
inline constexpr std::string_view kRunFolder = "_run";
// The engine is asked for no side below this.
inline constexpr std::uint32_t kLeastEngineSide = 64;
inline constexpr std::size_t kMostPictureBytes = std::size_t{64} << 20;
inline constexpr int kMostPictureSide = 8192;

// The catalogue's name of the first file right inside the folder word
// ("vae" → "vae/ae.safetensors"); none when no file fits.
std::optional<std::string> find_model_subfile(const models::ModelCatalogEntry& entry, std::string_view folder_word);

// A picture as the page sends it: standard base64, or a "data:" address
// whose text after the first comma is that. Refused unless it decodes
// strictly to at most 64 MiB of a picture whose sides are at most 8192.
base::Result<std::string> gen_decode_b64_image(std::string_view text);

// The names of one generation, relative to the model's folder.
struct RunNames {
    std::string stamp;
    std::string stem() const { return "out-" + stamp; }
    // The first run's picture; extra_output(k), from 1, is "<stem>_<k + 1>.png".
    std::string output() const;
    std::string extra_output(unsigned k) const;
    std::string base() const;
    std::string mask() const;
    std::string ref() const;
};
RunNames run_names(std::uint64_t stamp_ms);

// What one engine run is asked; file names relative to the model's folder.
struct SdCommand {
    std::string diffusion_model;
    std::string vae;
    std::string llm;
    std::optional<std::string> llm_vision;
    std::string prompt;  // one word, whatever it holds
    std::uint32_t width = kLeastEngineSide;
    std::uint32_t height = kLeastEngineSide;
    std::string output;
    std::uint32_t steps = 0;  // 0: left out
    std::int64_t seed = -1;
    double guidance = 0.0;  // 0 or less: left out
    std::optional<std::string> base;
    bool full_strength = false;  // a fill or an expansion redraws the base wholly
    std::optional<std::string> mask;
    std::optional<std::string> ref;
};

// The words without the memory-saving level's, in the engine's order.
std::vector<std::string> sd_base_words(const SdCommand& command);

std::uint32_t engine_side(std::uint32_t asked);

// The seed of the k-th extra run: a chosen seed moved on by k (wrapping
// within the non-negative range), a random one (negative) left alone.
std::int64_t extra_seed(std::int64_t seed, unsigned k);

// The files in `folder` named "<stem>.png" or "<stem>_<anything>.png" (the
// extension in any case), sorted by path; none when it cannot be listed.
std::vector<std::filesystem::path> list_run_outputs(const std::filesystem::path& folder, std::string_view stem);
// The same without the paths already in `known`.
std::vector<std::filesystem::path> list_new_run_outputs(const std::filesystem::path& folder, std::string_view stem,
                                                        const std::vector<std::filesystem::path>& known);

// A path under the model's folder that, links resolved, stays inside it;
// refused otherwise, also when it does not exist.
base::Result<void> inside_folder(const std::filesystem::path& folder, std::string_view relative);

}  // namespace qn::gen
