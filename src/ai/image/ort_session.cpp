/*
 * Builds ONNX Runtime sessions, runs them and reads their float outputs, going through the
 * runtime's table of C calls. ort_session chooses between the graphics provider and the processor
 * and calls ort_build_session, which sets the options, creates the raw session and hands it to
 * InferenceSession::adopt, where the input and output specs are read. run wraps the caller's
 * buffer and returns RunOutputs, whose floats checks one output before giving a view of it.
 * Sessions and outputs hold a RuntimePtr because their destructors release through that runtime. A
 * failed status is turned into text by take_error and travels back as a result.
 */
#include "ai/image/ort_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "base/processors.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;
using namespace ort_c;

// A runtime object released when it goes out of scope.
template <class T>
struct Held {
    // Borrowed: the table has to outlive the Held, as its destructor calls through it.
    const OrtCalls* calls;
    // A pointer to a member of the table, so that one template serves types whose release calls
    // differ only in the pointer they take.
    void (*OrtCalls::*release)(T*);
    T* value = nullptr;
    // A create call that failed without storing an object leaves `value` null, and then there is
    // nothing to release.
    ~Held() {
        if (value != nullptr) (calls->*release)(value);
    }
};

void log_line(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    // With the flush the line is out before the caller goes on into native code, even where stderr
    // is buffered.
    std::fflush(stderr);
}

// The declared tensor of an input or output; `tensor` false for maps and sequences.
base::Result<TensorSpec> spec_of(const OrtRuntime& rt, const OrtTypeInfo* info, std::string name) {
    const OrtCalls& c = rt.calls();
    TensorSpec spec{std::move(name), false, 0, {}};
    OnnxType kind = kTypeUnknown;
    if (auto s = c.GetOnnxTypeFromTypeInfo(info, &kind)) return base::fail(rt.take_error(s));
    // A map or sequence is no error: its spec keeps the name alone, so a model that has one can
    // still be loaded.
    if (kind != kTypeTensor) return spec;
    // The cast gives a view into `info`, not a new object, so it is not released here and holds
    // only while the caller keeps `info`.
    const OrtTensorTypeAndShapeInfo* shape = nullptr;
    if (auto s = c.CastTypeInfoToTensorInfo(info, &shape)) return base::fail(rt.take_error(s));
    if (shape == nullptr) return spec;
    TensorElementType type = kElementUndefined;
    std::size_t count = 0;
    if (auto s = c.GetTensorElementType(shape, &type)) return base::fail(rt.take_error(s));
    if (auto s = c.GetDimensionsCount(shape, &count)) return base::fail(rt.take_error(s));
    // GetDimensions fills a buffer of the caller's, so the size must be set first: for a
    // 1×3×1024×1024 input `count` is 4 and dims becomes {1, 3, 1024, 1024}.
    spec.dims.resize(count);
    if (auto s = c.GetDimensions(shape, spec.dims.data(), count)) return base::fail(rt.take_error(s));
    spec.tensor = true;
    spec.element_type = type;
    return spec;
}

// The specs of every input (or output) of the session.
base::Result<std::vector<TensorSpec>> specs_of(const OrtRuntime& rt, const OrtSession* session, bool inputs) {
    const OrtCalls& c = rt.calls();
    std::size_t count = 0;
    // The input and output calls share a signature, so the flag merely picks the function pointer
    // and one body serves both directions.
    if (auto s = (inputs ? c.SessionGetInputCount : c.SessionGetOutputCount)(session, &count)) {
        return base::fail(rt.take_error(s));
    }
    // The default allocator belongs to the runtime and must not be released here.
    OrtAllocator* allocator = nullptr;
    if (auto s = c.GetAllocatorWithDefaultOptions(&allocator)) return base::fail(rt.take_error(s));
    std::vector<TensorSpec> specs;
    for (std::size_t i = 0; i < count; ++i) {
        char* raw = nullptr;
        if (auto s = (inputs ? c.SessionGetInputName : c.SessionGetOutputName)(session, i, allocator, &raw)) {
            return base::fail(rt.take_error(s));
        }
        // The name is copied before its buffer goes back to the allocator that made it; `raw` must
        // not be used after that.
        std::string name = raw != nullptr ? raw : "";
        // The returned text is dropped: a failed free does not stop the reading, since the name is
        // already copied.
        if (raw != nullptr) rt.take_error(c.AllocatorFree(allocator, raw));
        // Declared inside the loop, so that each type info is released at the end of its pass,
        // early returns included.
        Held<OrtTypeInfo> info{&c, &OrtCalls::ReleaseTypeInfo};
        if (auto s = (inputs ? c.SessionGetInputTypeInfo : c.SessionGetOutputTypeInfo)(session, i, &info.value)) {
            return base::fail(rt.take_error(s));
        }
        auto spec = spec_of(rt, info.value, std::move(name));
        if (!spec) return std::unexpected(spec.error());
        specs.push_back(std::move(*spec));
    }
    return specs;
}

bool file_exists(const fs::path& path) {
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined counts as no
    // file.
    return fs::is_regular_file(path, ec);
}

base::Result<std::vector<std::string>> available_providers(const OrtRuntime& rt) {
    const OrtCalls& c = rt.calls();
    char** names = nullptr;
    int count = 0;
    if (auto s = c.GetAvailableProviders(&names, &count)) return base::fail(rt.take_error(s));
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.emplace_back(names[i] != nullptr ? names[i] : "");
    // The array and its strings belong to the runtime, hence the copies made above before they are
    // given back.
    rt.take_error(c.ReleaseAvailableProviders(names, count));
    return list;
}

// DirectML builds export this beside OrtGetApiBase.
using AppendDmlFn = OrtStatus* (*)(OrtSessionOptions*, int device_id);

}  // namespace

// `why` goes in as an argument and not as part of the format, so braces in a runtime message are
// printed as they stand.
std::string session_error_text(std::string_view why) {
    return fmt::format("Модель не запустилась. Попробуйте ещё раз; если повторяется — переустановите модель "
                       "(Настройки → ИИ → Модели). Техническая причина: {}",
                       why);
}

RunOutputs::~RunOutputs() {
    // Moving empties the vector, so a moved-from object runs no pass here and does not touch its
    // moved-from runtime_.
    for (auto* value : values_) {
        if (value != nullptr) runtime_->calls().ReleaseValue(value);
    }
}

base::Result<FloatTensor> RunOutputs::floats(std::size_t index) const {
    const OrtCalls& c = runtime_->calls();
    // An index past the end and an empty slot are treated alike, as a missing output.
    OrtValue* value = index < values_.size() ? values_[index] : nullptr;
    if (value == nullptr) return base::fail("нет такого выхода");
    int is_tensor = 0;
    if (auto s = c.IsTensor(value, &is_tensor)) return base::fail(runtime_->take_error(s));
    if (is_tensor == 0) return base::fail("выход — не тензор");
    Held<OrtTensorTypeAndShapeInfo> info{&c, &OrtCalls::ReleaseTensorTypeAndShapeInfo};
    if (auto s = c.GetTensorTypeAndShape(value, &info.value)) return base::fail(runtime_->take_error(s));
    TensorElementType type = kElementUndefined;
    std::size_t rank = 0;
    std::size_t count = 0;
    if (auto s = c.GetTensorElementType(info.value, &type)) return base::fail(runtime_->take_error(s));
    // The buffer is viewed as 32-bit floats below, so another type must stop here: half-precision
    // values, for one, take two bytes where the view would read four.
    if (type != kElementFloat) return base::fail(fmt::format("элементы выхода не float32 (тип {})", static_cast<int>(type)));
    if (auto s = c.GetDimensionsCount(info.value, &rank)) return base::fail(runtime_->take_error(s));
    FloatTensor tensor;
    tensor.dims.resize(rank);
    if (auto s = c.GetDimensions(info.value, tensor.dims.data(), rank)) return base::fail(runtime_->take_error(s));
    if (auto s = c.GetTensorShapeElementCount(info.value, &count)) return base::fail(runtime_->take_error(s));
    // The product of the dimensions must be what the buffer holds, or a read would pass its end.
    std::size_t product = 1;
    for (const auto dim : tensor.dims) {
        // Tested before the cast, which would turn -1 into the largest size_t.
        if (dim < 0) return base::fail(fmt::format("у выхода неверное измерение {}", dim));
        const auto size = static_cast<std::size_t>(dim);
        // Dividing keeps the test itself from wrapping, and a 0 is skipped as it cannot be divided
        // by. With a 64-bit size_t, product 2^40 and size 2^24 give a limit of 2^40 - 1, so the
        // tensor is refused instead of the product wrapping to 0.
        if (size != 0 && product > SIZE_MAX / size) return base::fail("у выхода слишком много чисел");
        product *= size;
    }
    if (product != count) {
        return base::fail(fmt::format("в выходе {} чисел, а по измерениям {}", count, product));
    }
    if (count == 0) return tensor;  // an empty output holds no data to point at
    void* data = nullptr;
    if (auto s = c.GetTensorMutableData(value, &data)) return base::fail(runtime_->take_error(s));
    if (data == nullptr) return base::fail("у выхода нет данных");
    // A view of the runtime's buffer and not a copy: it holds only as long as this RunOutputs, or
    // the one it is moved into, lives.
    tensor.values = std::span<const float>(static_cast<const float*>(data), count);
    return tensor;
}

InferenceSession::InferenceSession(RuntimePtr runtime, OrtSession* session)
    : runtime_(std::move(runtime)), session_(session) {}

base::Result<InferenceSession> InferenceSession::adopt(RuntimePtr runtime, OrtSession* session) {
    // The object owns the raw session from here on, so if reading the specs fails, its destructor
    // releases the session and the caller must not.
    InferenceSession adopted(std::move(runtime), session);
    if (auto read = adopted.read_specs(); !read) return std::unexpected(read.error());
    return adopted;
}

InferenceSession::InferenceSession(InferenceSession&& other) noexcept
    : runtime_(std::move(other.runtime_)),
      session_(std::exchange(other.session_, nullptr)),
      inputs_(std::move(other.inputs_)),
      outputs_(std::move(other.outputs_)) {}

InferenceSession::~InferenceSession() {
    // A moved-from object has a null session and a moved-from runtime_, so this test has to come
    // before the runtime is used.
    if (session_ != nullptr) runtime_->calls().ReleaseSession(session_);
}

base::Result<void> InferenceSession::read_specs() {
    auto inputs = specs_of(*runtime_, session_, true);
    if (!inputs) return std::unexpected(inputs.error());
    auto outputs = specs_of(*runtime_, session_, false);
    if (!outputs) return std::unexpected(outputs.error());
    // Stored only once both reads have succeeded, so a failure leaves neither list filled.
    inputs_ = std::move(*inputs);
    outputs_ = std::move(*outputs);
    return {};
}

std::vector<std::string> InferenceSession::output_names() const {
    std::vector<std::string> names;
    for (const auto& spec : outputs_) names.push_back(spec.name);
    return names;
}

std::expected<RunOutputs, InferenceSession::RunError> InferenceSession::run(
    const std::string& input, std::span<const std::int64_t> shape, std::span<float> data,
    const std::vector<std::string>& outputs) {
    const OrtCalls& c = runtime_->calls();
    Held<OrtValue> tensor{&c, &OrtCalls::ReleaseValue};
    // The length is given in bytes, not in floats: a 1×3×8×8 shape takes 192 floats, so
    // size_bytes() is 768. The tensor points into `data`, which must stay in place until Run
    // returns.
    if (auto s = c.CreateTensorWithDataAsOrtValue(runtime_->cpu_memory(), data.data(), data.size_bytes(), shape.data(),
                                                  shape.size(), kElementFloat, &tensor.value)) {
        return std::unexpected(RunError{true, runtime_->take_error(s)});
    }
    const char* input_names[] = {input.c_str()};
    const OrtValue* input_values[] = {tensor.value};
    std::vector<const char*> output_names;
    // These point into the caller's strings, so `outputs` must not change during the run.
    for (const auto& name : outputs) output_names.push_back(name.c_str());
    // A null entry asks the runtime to allocate that output itself.
    std::vector<OrtValue*> values(outputs.size(), nullptr);
    if (auto s = c.Run(session_, nullptr, input_names, input_values, 1, output_names.data(), output_names.size(),
                       values.data())) {
        // No RunOutputs owns the values yet, so whatever a failed run left in the slots is
        // released here.
        for (auto* value : values) {
            if (value != nullptr) c.ReleaseValue(value);
        }
        return std::unexpected(RunError{false, runtime_->take_error(s)});
    }
    return RunOutputs(runtime_, std::move(values));
}

GpuProvider gpu_provider_of(const RuntimePtr& runtime) {
    // Looked up by name instead of linked, so a library without this export can still be used; the
    // missing entry is reported when attach is called. The lambda keeps its own RuntimePtr, so the
    // runtime stays alive as long as the provider can be called.
    auto append = reinterpret_cast<AppendDmlFn>(runtime->symbol("OrtSessionOptionsAppendExecutionProvider_DML"));
    return GpuProvider{
        std::string(kGpuProviderName),
        [runtime, append](OrtSessionOptions* options, std::optional<std::size_t> adapter) -> base::Result<void> {
            if (append == nullptr) return base::fail("в библиотеке нет подключения DirectML");
            // Without a chosen adapter the provider takes the system's first one.
            if (auto s = append(options, static_cast<int>(adapter.value_or(0)))) return base::fail(runtime->take_error(s));
            return {};
        }};
}

base::Result<BuiltSession> ort_build_session(const RuntimePtr& runtime, const fs::path& folder, const GpuProvider* gpu,
                                             const NeuroChoice& avoid) {
    const OrtCalls& c = runtime->calls();
    Held<OrtSessionOptions> options{&c, &OrtCalls::ReleaseSessionOptions};
    if (auto s = c.CreateSessionOptions(&options.value)) return base::fail(session_error_text(runtime->take_error(s)));
    // A pool of the runtime's own choosing has a thread for every core of the
    // machine, each bound to its core, whatever processors the process may
    // use; one of a given size stays on those.
    const int threads = static_cast<int>(base::usable_processors());
    if (auto s = c.SetIntraOpNumThreads(options.value, threads)) return base::fail(session_error_text(runtime->take_error(s)));
    bool on_gpu = false;
    // on_gpu stays false without a provider, with an empty attach and after a failed one, and the
    // text of that failure is dropped. An empty attach is tested first because calling it would
    // throw.
    if (gpu != nullptr) {
        const auto adapter = choose_neuro_adapter(avoid);
        if (adapter) log_line(fmt::format("[onnx] нейронка на адаптере {} (окно рисует другой)", *adapter));
        // A provider that does not attach is left out; the session then runs on the processor.
        on_gpu = gpu->attach && gpu->attach(options.value, adapter).has_value();
    }
    const fs::path model = folder / kModelFile;
    // Tested before the runtime is asked, so that a folder without its model gives a message
    // naming the path.
    if (!file_exists(model)) return base::fail(session_error_text(fmt::format("File at `{}` does not exist", model.string())));
    OrtSession* raw = nullptr;
    // c_str() gives the path in the platform's native characters, wchar_t on Windows, which is the
    // form the runtime takes there.
    if (auto s = c.CreateSession(runtime->env(), model.c_str(), options.value, &raw)) {
        return base::fail(session_error_text(runtime->take_error(s)));
    }
    auto session = InferenceSession::adopt(runtime, raw);
    if (!session) return base::fail(session_error_text(session.error().message));
    return BuiltSession{std::move(*session), on_gpu};
}

base::Result<SessionOnDevice> ort_session(const RuntimePtr& runtime, const fs::path& folder, std::string_view task_label,
                                          const NeuroChoice& avoid, const GpuProvider* gpu) {
    // Gives the reference below something to refer to when the caller passed no provider;
    // otherwise it stays empty.
    const GpuProvider own = gpu != nullptr ? GpuProvider{} : gpu_provider_of(runtime);
    const GpuProvider& provider = gpu != nullptr ? *gpu : own;
    auto on_processor = [&]() -> base::Result<SessionOnDevice> {
        auto built = ort_build_session(runtime, folder, nullptr, avoid);
        if (!built) return std::unexpected(built.error());
        return SessionOnDevice{std::move(built->session), kProcessorLabel};
    };
    // A failed listing is not returned as an error: it counts as a provider that is not offered.
    const auto providers = available_providers(*runtime);
    const bool offered =
        providers && std::find(providers->begin(), providers->end(), provider.name) != providers->end();
    if (!offered) {
        log_line(fmt::format("[{}] в этой библиотеке DirectML нет — считаем на процессоре", task_label));
        return on_processor();
    }
    auto built = ort_build_session(runtime, folder, &provider, avoid);
    // A failed attach does not lead here, as the build already goes on without it. This is for a
    // session that could not be built at all; it is built again with fresh options that have no
    // provider. A missing model file fails both times, and the caller gets the second error.
    if (!built) {
        log_line(fmt::format("[{}] DirectML не поднялся, считаем на процессоре: {}", task_label, built.error().message));
        return on_processor();
    }
    // The label follows what was attached, not what was asked for.
    return SessionOnDevice{std::move(built->session), built->on_gpu ? kGpuLabel : kProcessorLabel};
}

}  // namespace qn::ai
