#pragma once
// ONNX Runtime, loaded at run time from a model folder: the runtime library
// is an asset of the image models, installed beside model.onnx with its
// digest checked. A library is loaded only from the folder of a model that
// is wholly installed, only after its file header shows a shared library
// for this processor, and once per path for the life of the process: no
// environment variable is set for it, so tasks that run side by side never
// race on the environment.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ai/image/ort_api.h"
#include "base/error.h"
#include "platform/shared_library.h"

namespace qn::ai {

// The runtime library's file in a model folder.
inline constexpr std::string_view kRuntimeFile = "libonnxruntime.so.1";
inline constexpr std::string_view kRuntimeMissingText =
    "движок ONNX Runtime не установлен ни с одной моделью — Настройки → ИИ → Модели";

// The runtime reports on its use to its maker unless told not to: that is
// turned off for every runtime the process loads. It sets a variable, so it
// is called first thing in the process, before any other thread runs.
void keep_runtime_from_reporting();

// The first bytes of the runtime file (at most 64 are looked at): success
// when they begin a 64-bit shared library of this processor's kind, else
// the text to show.
base::Result<void> check_runtime_header(std::string_view head);

// One loaded runtime: its entries, its version and its environment (one for
// the process, as the runtime wants it).
class OrtRuntime {
public:
    OrtRuntime(platform::LibraryHandle library, ort_c::OrtCalls calls, std::string version, ort_c::OrtEnv* env,
               ort_c::OrtMemoryInfo* cpu_memory)
        : library_(library), calls_(calls), version_(std::move(version)), env_(env), cpu_memory_(cpu_memory) {}
    OrtRuntime(const OrtRuntime&) = delete;
    OrtRuntime& operator=(const OrtRuntime&) = delete;

    const ort_c::OrtCalls& calls() const { return calls_; }
    const std::string& version() const { return version_; }
    const ort_c::OrtEnv* env() const { return env_; }
    const ort_c::OrtMemoryInfo* cpu_memory() const { return cpu_memory_; }
    // An exported function of the library, or null.
    void* symbol(std::string_view name) const { return platform::library_symbol(library_, name); }

    // The status's message, the status released; empty for success.
    std::string take_error(ort_c::Status status) const;

private:
    platform::LibraryHandle library_;
    ort_c::OrtCalls calls_;
    std::string version_;
    ort_c::OrtEnv* env_;
    ort_c::OrtMemoryInfo* cpu_memory_;
};

using RuntimePtr = std::shared_ptr<const OrtRuntime>;

// The runtime library at `file`, checked (the header, then the interface
// version the library reports) and loaded on first use.
base::Result<RuntimePtr> ort_runtime_at(const std::filesystem::path& file);

// The runtime for a task on `model_id`: from the model's own folder, else
// from the first model of the catalogue that carries it; a candidate counts
// only when its model is wholly installed and lists the library with a
// digest. `files` is the storage root's files folder.
base::Result<RuntimePtr> ort_load_runtime(const std::filesystem::path& files, std::string_view model_id);

}  // namespace qn::ai
