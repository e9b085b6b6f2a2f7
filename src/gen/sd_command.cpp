/*
 * Prepares what the engine is given and finds what it left behind. File names stay relative to the
 * model's folder, in the command line as in the run's names, and the caller joins them to that
 * folder when it touches the disk. Outputs are recognised by the run's stem, so pictures of other
 * runs in the same work folder are passed over. The functions keep no state between calls.
 */
#include "gen/sd_command.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/core.h>

#include "ai/png_picture.h"
#include "base/base64.h"
#include "base/text.h"

namespace qn::gen {

namespace fs = std::filesystem;

std::optional<std::string> find_model_subfile(const models::ModelCatalogEntry& entry, std::string_view folder_word) {
    const std::string prefix = std::string(folder_word) + "/";
    for (const auto& asset : entry.assets) {
        const std::string_view name = asset.name;
        // The second test keeps out deeper files: "vae/ae.safetensors" fits,
        // "vae/old/ae.safetensors" does not. The slash that ends the prefix stops "vae" from
        // matching a folder "vae2".
        if (name.starts_with(prefix) && name.find('/', prefix.size()) == std::string_view::npos) {
            return asset.name;
        }
    }
    return std::nullopt;
}

namespace {

// Base64 text that cannot decode to more than the bound.
constexpr std::size_t kMostPictureText = (kMostPictureBytes + 2) / 3 * 4;

}  // namespace

base::Result<std::string> gen_decode_b64_image(std::string_view text) {
    if (text.size() > 4 && text.starts_with("data:")) {
        // An address without a comma stays whole and goes to the decoder as it is.
        if (const auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    }
    text = base::text::trim_unicode(text);
    // Bounding the text first spares decoding an oversized one. For 67,108,864 bytes the limit is
    // 89,478,488 characters.
    if (text.size() > kMostPictureText) {
        return base::fail(fmt::format("картинка больше {} МиБ", kMostPictureBytes >> 20));
    }
    auto bytes = base::base64::decode(text);
    if (!bytes) return base::fail("картинка не читается как base64: " + bytes.error().message);
    // Still needed after the bound on the text: the full length without padding stands for
    // 67,108,866 bytes, two too many.
    if (bytes->size() > kMostPictureBytes) {
        return base::fail(fmt::format("картинка больше {} МиБ", kMostPictureBytes >> 20));
    }
    const auto size = ai::picture_size(*bytes);
    if (!size) return base::fail("картинка не читается: это не изображение");
    // A compressed picture can be a small file and still declare huge sides.
    if (size->width > kMostPictureSide || size->height > kMostPictureSide) {
        return base::fail(fmt::format("картинка {} × {} больше {} точек по стороне", size->width, size->height,
                                      kMostPictureSide));
    }
    return std::move(*bytes);
}

RunNames run_names(std::uint64_t stamp_ms) { return RunNames{std::to_string(stamp_ms)}; }

std::string RunNames::output() const { return fmt::format("{}/{}.png", kRunFolder, stem()); }
// The number in the name is one above k: extra_output(1) ends in "_2.png", the plain name being
// the first picture.
std::string RunNames::extra_output(unsigned k) const { return fmt::format("{}/{}_{}.png", kRunFolder, stem(), k + 1); }
std::string RunNames::base() const { return fmt::format("{}/base-{}.png", kRunFolder, stamp); }
std::string RunNames::mask() const { return fmt::format("{}/mask-{}.png", kRunFolder, stamp); }
std::string RunNames::ref() const { return fmt::format("{}/ref-{}.png", kRunFolder, stamp); }

std::vector<std::string> sd_base_words(const SdCommand& c) {
    std::vector<std::string> words{"--diffusion-model", c.diffusion_model,
                                   "--vae",             c.vae,
                                   "--llm",             c.llm,
                                   "-p",                c.prompt,
                                   "-W",                std::to_string(c.width),
                                   "-H",                std::to_string(c.height),
                                   "-o",                c.output,
                                   "--diffusion-fa",    "-v"};
    if (c.llm_vision) words.insert(words.end(), {"--llm_vision", *c.llm_vision});
    if (c.steps != 0) words.insert(words.end(), {"--steps", std::to_string(c.steps)});
    // The seed is passed even when negative, unlike steps and guidance, which are left out when
    // unset.
    words.insert(words.end(), {"-s", std::to_string(c.seed)});
    if (c.guidance > 0) words.insert(words.end(), {"--cfg-scale", fmt::format("{:.2f}", c.guidance)});
    if (c.base) words.insert(words.end(), {"-i", *c.base, "--strength", c.full_strength ? "1.00" : "0.75"});
    if (c.mask) words.insert(words.end(), {"--mask", *c.mask});
    if (c.ref) words.insert(words.end(), {"-r", *c.ref});
    return words;
}

std::uint32_t engine_side(std::uint32_t asked) { return std::max(asked, kLeastEngineSide); }

std::int64_t extra_seed(std::int64_t seed, unsigned k) {
    if (seed < 0) return seed;
    // Added as unsigned so that the sum cannot overflow, then the top bit is cleared: the largest
    // seed moved on by 1 becomes 0.
    const auto moved = (static_cast<std::uint64_t>(seed) + k) & static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(moved);
}

namespace {

bool is_run_output(const fs::path& file, std::string_view stem) {
    if (base::text::lowercase_ascii(file.extension().string()) != ".png") return false;
    const std::string name = file.stem().string();
    // The underscore matters: the stem "out-12" must not claim "out-123.png".
    return name == stem || (name.size() > stem.size() && name.starts_with(stem) && name[stem.size()] == '_');
}

}  // namespace

std::vector<fs::path> list_new_run_outputs(const fs::path& folder, std::string_view stem,
                                           const std::vector<fs::path>& known) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        // Uses its own error code, so an entry whose kind cannot be read is skipped without ending
        // the listing.
        if (!it->is_regular_file(kind) || !is_run_output(it->path(), stem)) continue;
        // Paths are compared as spelled, so the known ones must have been listed through the same
        // folder path.
        if (std::ranges::find(known, it->path()) != known.end()) continue;
        out.push_back(it->path());
    }
    // A dot sorts before an underscore, so "out-5.png" precedes "out-5_2.png"; being text, "_10"
    // also precedes "_2".
    std::ranges::sort(out);
    return out;
}

std::vector<fs::path> list_run_outputs(const fs::path& folder, std::string_view stem) {
    return list_new_run_outputs(folder, stem, {});
}

base::Result<void> inside_folder(const fs::path& folder, std::string_view relative) {
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    const fs::path file = ec ? fs::path() : fs::canonical(folder / fs::path(relative), ec);
    if (ec) return base::fail(fmt::format("«{}» не найти: {}", relative, base::os_error(ec.value()).message));
    // Compared by path component and not by letters: "/m/ab" is not inside "/m/a".
    auto [in_root, in_file] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // The first test refuses a path that leaves the root, the second one the root itself.
    if (in_root != root.end() || in_file == file.end()) {
        return base::fail(fmt::format("«{}» лежит вне папки модели", relative));
    }
    return {};
}

}  // namespace qn::gen
