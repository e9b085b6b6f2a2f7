#pragma once
// One local picture generation with the image engine: the engine's program
// and the model's weight files, the work folder with the input pictures,
// the command line, the climb through the memory-saving levels while no
// picture appears, further runs while fewer pictures than asked exist, and
// the pictures read, their files deleted and answered.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "agg/gen_progress.h"
#include "base/error.h"
#include "gen/gen_req.h"
#include "gen/gen_vram.h"
#include "gen/sd_watch.h"
#include "models/model_types.h"

namespace qn::gen {

inline constexpr std::string_view kNoEngineText =
    "локальный счёт требует движка stable-diffusion.cpp — он не установлен. Настройки → ИИ → Модели → «Движок "
    "stable-diffusion.cpp» → Установить.";
inline constexpr unsigned kMostPictures = 8;

// What a generation needs besides its request and model.
struct SdRunEnv {
    // The installed engine's program; none when it is not installed.
    std::function<std::optional<std::filesystem::path>()> program;
    // Frees the memory the engine needs (ends the local language-model server).
    std::function<void()> free_memory;
    GenVramLevels* levels = nullptr;  // none: the process-wide table
    agg::EventSink app;               // "gen:progress"; none: no events
    WatchTimes times;
    // Abandons the generation: a running engine is stopped, "Запрос отменён".
    std::stop_token stop;
    // Unix milliseconds of the stamp; none: the system clock.
    std::function<std::uint64_t()> clock_ms;
};

// The stamp of a generation: the time in Unix milliseconds, moved on past
// the last stamp this process gave, so that no two generations share names.
std::uint64_t run_stamp(std::uint64_t now_ms);

// n: the request's count within 1..8.
unsigned picture_count(std::uint32_t count);

base::Result<GenImageResult> sd_run(const models::ModelCatalogEntry& entry, const std::filesystem::path& model_folder,
                                    const GenReq& req, const SdRunEnv& env);

}  // namespace qn::gen
