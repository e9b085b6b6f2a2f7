#pragma once
// The memory-saving levels of the image engine: the words each level adds
// to the engine's command line, the table that remembers per model and
// picture size the level at which a run last made a picture, and the note
// that tells the page about each step up.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agg/gen_progress.h"

namespace qn::gen {

inline constexpr std::uint8_t kHighestLevel = 3;

// Level 0 adds nothing; each higher one keeps more of the work out of
// video memory. Levels above the highest add what the highest adds.
std::vector<std::string> level_words(std::uint8_t level);
// The label of a level in the note; any other level reads as a batch of one.
std::string_view level_label(std::uint8_t level);

// "<model>@<pixels / 1,000,000, rounded down>".
std::string vram_level_key(std::string_view model_id, std::uint64_t pixels);

// Kept in memory only; entries are replaced, never removed.
class GenVramLevels {
public:
    void put(std::string_view model_id, std::uint64_t pixels, std::uint8_t level);
    // One below the highest level recorded for this model at the same or a
    // smaller size; 0 when none is.
    std::uint8_t get(std::string_view model_id, std::uint64_t pixels) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint8_t, std::less<>> levels_;
};

// The process-wide table.
GenVramLevels& gen_vram_levels();
void gen_vram_level_put(std::string_view model_id, std::uint64_t pixels, std::uint8_t level);
std::uint8_t gen_vram_level_get(std::string_view model_id, std::uint64_t pixels);

// "gen:progress" {phase "note", ratio -1, step 0, steps 0,
// note "Памяти не хватило — способ {level + 1} из {highest + 1}: {label}"}.
void gen_ladder_note(const agg::EventSink& app, std::uint8_t level, std::uint8_t highest);

}  // namespace qn::gen
