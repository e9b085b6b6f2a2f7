/*
 * Remembers how much memory saving a model needed at a given size, and turns a level into engine
 * words and a progress note. A run asks the table for a starting level, adds that level's words to
 * its command, and puts the level back once a picture appears. The table locks its mutex for each
 * read and write, so threads can share it.
 */
#include "gen/gen_vram.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/core.h>

namespace qn::gen {

namespace {

constexpr std::uint64_t kPixelsPerMegapixel = 1'000'000;

// An unsigned decimal with an optional "+"; nothing else, nothing past 64 bits.
std::optional<std::uint64_t> megapixels_of(std::string_view text) {
    // from_chars does not accept a leading plus, so it is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number past 64 bits is caught here through the error code.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// The levels add up: level 2 gives both "--offload-to-cpu" and "--vae-tiling".
std::vector<std::string> level_words(std::uint8_t level) {
    std::vector<std::string> words;
    if (level >= 1) words.emplace_back("--offload-to-cpu");
    if (level >= 2) words.emplace_back("--vae-tiling");
    if (level >= 3) words.insert(words.end(), {"--auto-fit", "--backend", "te=cpu,vae=cpu"});
    return words;
}

std::string_view level_label(std::uint8_t level) {
    switch (level) {
        case 1:
            return "веса в оперативной памяти";
        case 2:
            return "плюс разбор латента кусками";
        case 3:
            return "расстановку выбирает движок";
        default:
            return "пачка по одной картинке";
    }
}

std::string vram_level_key(std::string_view model_id, std::uint64_t pixels) {
    // Sizes share a key per whole megapixel: 1024 × 1024 is 1,048,576 pixels and falls under 1, as
    // does 1,999,999.
    return fmt::format("{}@{}", model_id, pixels / kPixelsPerMegapixel);
}

void GenVramLevels::put(std::string_view model_id, std::uint64_t pixels, std::uint8_t level) {
    std::lock_guard lock(mutex_);
    levels_.insert_or_assign(vram_level_key(model_id, pixels), level);
}

std::uint8_t GenVramLevels::get(std::string_view model_id, std::uint64_t pixels) const {
    const std::uint64_t megapixels = pixels / kPixelsPerMegapixel;
    std::uint8_t best = 0;
    std::lock_guard lock(mutex_);
    for (const auto& [key, level] : levels_) {
        const std::string_view k = key;
        const auto at = k.find('@');
        if (at == std::string_view::npos || k.substr(0, at) != model_id) continue;
        const auto recorded = megapixels_of(k.substr(at + 1));
        // Compared as numbers, because the map's text order puts 10 before 2.
        if (recorded && *recorded <= megapixels) best = std::max(best, level);
    }
    // Starting one lower lets the level sink again: a recorded 3 starts the next run at 2, and a
    // picture made there records 2.
    return best == 0 ? 0 : static_cast<std::uint8_t>(best - 1);
}

GenVramLevels& gen_vram_levels() {
    static GenVramLevels table;
    return table;
}

void gen_vram_level_put(std::string_view model_id, std::uint64_t pixels, std::uint8_t level) {
    gen_vram_levels().put(model_id, pixels, level);
}

std::uint8_t gen_vram_level_get(std::string_view model_id, std::uint64_t pixels) {
    return gen_vram_levels().get(model_id, pixels);
}

void gen_ladder_note(const agg::EventSink& app, std::uint8_t level, std::uint8_t highest) {
    // Levels count from 0 but the note from 1: level 1 of 3 reads as 2 of 4.
    const std::string note = fmt::format("Памяти не хватило — способ {} из {}: {}", level + 1, highest + 1,
                                         level_label(level));
    agg::emit_gen_progress(app, agg::GenProgress{"note", -1.0F, 0, 0, note});
}

}  // namespace qn::gen
