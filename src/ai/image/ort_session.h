#pragma once
// Inference sessions of ONNX Runtime: one per task run, built from
// model.onnx of a model folder, dropped when the run ends. A session runs
// on the processor unless the runtime offers the graphics provider and it
// could be attached; its device label says which, truthfully.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/image/neuro_adapter.h"
#include "ai/image/ort.h"
#include "base/error.h"

namespace qn::ai {

inline constexpr std::string_view kModelFile = "model.onnx";
inline constexpr std::string_view kProcessorLabel = "процессор";
inline constexpr std::string_view kGpuLabel = "DirectML (GPU)";
inline constexpr std::string_view kGpuProviderName = "DmlExecutionProvider";

// One input or output as the model declares it; a free dimension is -1.
struct TensorSpec {
    std::string name;
    bool tensor = false;
    int element_type = 0;  // the ONNX element type; 1 is 32-bit float
    std::vector<std::int64_t> dims;
};

// A float tensor that a run answered, checked: the runtime's element count
// is the product of its dimensions (none negative), so that reading it
// never passes its end; a dimension of 0 gives no values.
struct FloatTensor {
    std::vector<std::int64_t> dims;
    std::span<const float> values;
};

// The outputs of one run, held until it is dropped.
class RunOutputs {
public:
    RunOutputs(RuntimePtr runtime, std::vector<ort_c::OrtValue*> values)
        : runtime_(std::move(runtime)), values_(std::move(values)) {}
    RunOutputs(RunOutputs&& other) noexcept = default;
    RunOutputs& operator=(RunOutputs&&) = delete;
    ~RunOutputs();

    std::size_t size() const { return values_.size(); }
    // The output as a float tensor, or why it is not one.
    base::Result<FloatTensor> floats(std::size_t index) const;

private:
    RuntimePtr runtime_;
    std::vector<ort_c::OrtValue*> values_;
};

class InferenceSession {
public:
    // Takes over a session the runtime built, its inputs and outputs read.
    static base::Result<InferenceSession> adopt(RuntimePtr runtime, ort_c::OrtSession* session);
    InferenceSession(InferenceSession&& other) noexcept;
    InferenceSession& operator=(InferenceSession&&) = delete;
    ~InferenceSession();

    // In the model's order; read when the session was built.
    const std::vector<TensorSpec>& inputs() const { return inputs_; }
    const std::vector<TensorSpec>& outputs() const { return outputs_; }

    // Runs on one float input viewed in place (not copied): its shape is
    // `shape`, its values `data`. The outputs are those named, in that order.
    // A refused input tensor is told apart from a failed run.
    struct RunError {
        bool tensor = false;  // the input was refused before the run
        std::string text;
    };
    std::expected<RunOutputs, RunError> run(const std::string& input, std::span<const std::int64_t> shape,
                                            std::span<float> data, const std::vector<std::string>& outputs);

    // The names of every output, in the model's order.
    std::vector<std::string> output_names() const;

private:
    InferenceSession(RuntimePtr runtime, ort_c::OrtSession* session);
    base::Result<void> read_specs();

    RuntimePtr runtime_;
    ort_c::OrtSession* session_;
    std::vector<TensorSpec> inputs_;
    std::vector<TensorSpec> outputs_;
};

// How the graphics provider is attached to a session's options: with the
// chosen adapter, or none to let the provider pick. A build without one has
// no attach, and its sessions run on the processor.
struct GpuProvider {
    std::string name;
    std::function<base::Result<void>(ort_c::OrtSessionOptions*, std::optional<std::size_t> adapter)> attach;
};

// The provider of this runtime: the exported entry of a DirectML build
// attaches it; other builds give an attach that fails.
GpuProvider gpu_provider_of(const RuntimePtr& runtime);

struct BuiltSession {
    InferenceSession session;
    bool on_gpu = false;  // the provider was attached
};

// One session from model.onnx in `folder`. With `gpu`, the adapter is chosen
// (`avoid`) and the provider attached; an attach that fails is dropped and
// the session runs on the processor. Errors are the common session text.
base::Result<BuiltSession> ort_build_session(const RuntimePtr& runtime, const std::filesystem::path& folder,
                                             const GpuProvider* gpu, const NeuroChoice& avoid);

struct SessionOnDevice {
    InferenceSession session;
    std::string_view device;  // kGpuLabel or kProcessorLabel
};

// The session with its device: on the graphics provider when the runtime
// lists it and it attaches, else on the processor, with a line on stderr
// saying why. `gpu` null: the runtime's own (gpu_provider_of).
base::Result<SessionOnDevice> ort_session(const RuntimePtr& runtime, const std::filesystem::path& folder,
                                          std::string_view task_label, const NeuroChoice& avoid = {},
                                          const GpuProvider* gpu = nullptr);

// The common text of a session that could not be built.
std::string session_error_text(std::string_view why);

}  // namespace qn::ai
