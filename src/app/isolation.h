#pragma once
// The settings folder and the GPU and engine preferences that the start-up
// reads before the window exists (gpu.json and engine.json).
#include <filesystem>
#include <optional>
#include <string>

namespace qn::app {

// The per-user settings folder with the configured identifier appended;
// unknown before the identifier is recorded or without a home folder.
std::optional<std::filesystem::path> engine_prefs_dir();

struct PrefFile {
    std::optional<std::string> pref;
    std::optional<std::string> warned_for;
};

struct EngineFile {
    std::optional<bool> isolation;
    std::optional<bool> render;
    std::optional<bool> canvas;
    std::optional<std::string> neuro_avoid;
};

// A missing or unreadable file gives all fields unset.
PrefFile read_gpu_prefs();
EngineFile read_engine_prefs();

// The parsing alone, for files already read. Any number of leading byte-order
// marks is skipped; duplicate keys or a wrong type make the whole file unset.
PrefFile parse_gpu_prefs(std::string_view text);
EngineFile parse_engine_prefs(std::string_view text);

}  // namespace qn::app
