#pragma once
// The settings folder and the GPU and engine preferences that the start-up
// reads before the window exists (gpu.json and engine.json), the graphics
// adapter list, and the five commands through which the page edits them.
//
// Nothing is cached: every read goes to the disk. Each file has one lock held
// across every read-modify-write, so two edits sent close together never lose
// one of the changes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/gpu_adapters.h"

namespace qn::app {

// The per-user settings folder with the configured identifier appended;
// unknown before the identifier is recorded or without a home folder.
std::optional<std::filesystem::path> engine_prefs_dir();

inline constexpr std::string_view gpu_prefs_file = "gpu.json";
inline constexpr std::string_view engine_prefs_file = "engine.json";
inline constexpr std::string_view no_settings_folder = "нет папки настроек";

struct PrefFile {
    std::optional<std::string> pref;
    std::optional<std::string> warned_for;
    bool operator==(const PrefFile&) const = default;
};

struct EngineFile {
    std::optional<bool> isolation;
    std::optional<bool> render;
    std::optional<bool> canvas;
    std::optional<std::string> neuro_avoid;
    bool operator==(const EngineFile&) const = default;
};

// A missing or unreadable file gives all fields unset.
PrefFile read_gpu_prefs();
EngineFile read_engine_prefs();

// The parsing alone, for files already read: any number of leading byte-order
// marks is skipped; an object (or an array of the values in field order) is
// accepted; broken UTF-8, duplicate keys or a wrong type make the whole file
// unset.
PrefFile parse_gpu_prefs(std::string_view text);
EngineFile parse_engine_prefs(std::string_view text);

// The pretty file texts: both gpu.json keys always; engine.json's isolation
// and render always, canvas and neuroAvoid only when set.
std::string gpu_prefs_text(const PrefFile& file);
std::string engine_prefs_text(const EngineFile& file);

// Creates the folder and replaces the file atomically. "нет папки настроек"
// without a settings folder, else the system's error text.
base::Result<void> write_gpu_prefs(const PrefFile& file);
base::Result<void> write_engine_prefs(const EngineFile& file);

// The adapters as the Vulkan loader enumerates them, at most 16.
inline constexpr std::size_t most_gpu_adapters = 16;
using AdapterLister = std::function<std::vector<platform::GpuAdapter>()>;
std::vector<platform::GpuAdapter> list_gpu_adapters();

// "save" and "system" stay; anything else (also unset) is "power".
std::string normalise_gpu_pref(const std::optional<std::string>& pref);

// ---- commands (all tasks)

// {pref, adapters, choice, warned_for}: hardware adapters only; choice when
// there are two or more of them.
base::json::Record gpu_choice(const AdapterLister& adapters = list_gpu_adapters);

struct GpuSetPrefArgs {
    std::string pref;
    static constexpr auto fields = std::tuple{arg("pref", &GpuSetPrefArgs::pref)};
};
// Stores the normalised preference and forgets the warning.
base::Result<void> gpu_set_pref(const GpuSetPrefArgs& args);

struct GpuNoteWarnedArgs {
    std::string renderer;
    static constexpr auto fields = std::tuple{arg("renderer", &GpuNoteWarnedArgs::renderer)};
};
// Stores the renderer text as given; the preference stays as read.
base::Result<void> gpu_note_warned(const GpuNoteWarnedArgs& args);

struct EnginePrefsArgs {
    std::optional<bool> isolation;
    std::optional<bool> render;
    std::optional<bool> canvas;
    std::optional<std::string> neuro_avoid;
    static constexpr auto fields = std::tuple{
        arg("isolation", &EnginePrefsArgs::isolation),
        arg("render", &EnginePrefsArgs::render),
        arg("canvas", &EnginePrefsArgs::canvas),
        arg("neuroAvoid", &EnginePrefsArgs::neuro_avoid),
    };
};
// Applies the given values; writes only when something changed. Answers
// {isolation, render, canvas, neuroAvoid} as they stand afterwards.
base::Result<base::json::Record> engine_prefs(const EnginePrefsArgs& args);

// Remembers the current neuroAvoid text as failed for this run; false when
// there is none (missing or only white space).
bool neuro_other_failed();

// The neuroAvoid text the page reported as failed in this run, if any.
std::optional<std::string> neuro_avoid_failed();

}  // namespace qn::app
