#pragma once
// The part of ONNX Runtime's C interface that the image tasks call, written
// from the runtime's documentation. The library exports one function,
// OrtGetApiBase; everything else is reached through the table of function
// pointers that it hands out for a requested interface version. Entries are
// only ever appended to that table, so an entry keeps its position in every
// later version: each one used here is named below with its position and
// the version that brought it.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qn::ai::ort_c {

// The runtime's own objects, only ever held by pointer.
struct OrtStatus;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtRunOptions;
struct OrtValue;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtMemoryInfo;
struct OrtAllocator;

enum OrtLoggingLevel : int { kLogVerbose = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };

// The element types share their numbers with the ONNX format's TensorProto.
enum TensorElementType : int { kElementUndefined = 0, kElementFloat = 1 };

enum OnnxType : int { kTypeUnknown = 0, kTypeTensor = 1 };

enum OrtAllocatorType : int { kDeviceAllocator = 0, kArenaAllocator = 1 };

enum OrtMemType : int { kMemTypeDefault = 0 };

// Every call that can fail answers a status: null for success, else an
// object holding a code and a message, released by the caller.
using Status = OrtStatus*;

struct OrtApiBase {
    const void* (*GetApi)(std::uint32_t version);  // null when the library lacks that version
    const char* (*GetVersionString)();
};
using GetApiBaseFn = const OrtApiBase* (*)();
inline constexpr const char* kGetApiBaseSymbol = "OrtGetApiBase";

// The newest version that brought an entry used here.
inline constexpr std::uint32_t kApiVersion = 3;

// The entries used, with their positions in the table.
struct OrtCalls {
    const char* (*GetErrorMessage)(const OrtStatus*);                                          // 2
    Status (*CreateEnv)(OrtLoggingLevel, const char* log_id, OrtEnv** out);                    // 3
    Status (*DisableTelemetryEvents)(const OrtEnv*);                                           // 6
    Status (*CreateSession)(const OrtEnv*, const char* model_path, const OrtSessionOptions*,   // 7
                            OrtSession** out);
    Status (*Run)(OrtSession*, const OrtRunOptions*, const char* const* input_names,           // 9
                  const OrtValue* const* inputs, std::size_t input_count, const char* const* output_names,
                  std::size_t output_count, OrtValue** outputs);
    Status (*CreateSessionOptions)(OrtSessionOptions** out);                                   // 10
    Status (*SetIntraOpNumThreads)(OrtSessionOptions*, int threads);                           // 24
    Status (*SessionGetInputCount)(const OrtSession*, std::size_t* out);                       // 30
    Status (*SessionGetOutputCount)(const OrtSession*, std::size_t* out);                      // 31
    Status (*SessionGetInputTypeInfo)(const OrtSession*, std::size_t index, OrtTypeInfo** out);   // 33
    Status (*SessionGetOutputTypeInfo)(const OrtSession*, std::size_t index, OrtTypeInfo** out);  // 34
    Status (*SessionGetInputName)(const OrtSession*, std::size_t index, OrtAllocator*, char** out);   // 36
    Status (*SessionGetOutputName)(const OrtSession*, std::size_t index, OrtAllocator*, char** out);  // 37
    Status (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data, std::size_t data_bytes,  // 49
                                             const std::int64_t* shape, std::size_t shape_length,
                                             TensorElementType, OrtValue** out);
    Status (*IsTensor)(const OrtValue*, int* out);                                             // 50
    Status (*GetTensorMutableData)(OrtValue*, void** out);                                     // 51
    Status (*CastTypeInfoToTensorInfo)(const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo** out);  // 55
    Status (*GetOnnxTypeFromTypeInfo)(const OrtTypeInfo*, OnnxType* out);                      // 56
    Status (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, TensorElementType* out);  // 60
    Status (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);          // 61
    Status (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, std::int64_t* dims, std::size_t count);  // 62
    Status (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);  // 64
    Status (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);         // 65
    Status (*CreateCpuMemoryInfo)(OrtAllocatorType, OrtMemType, OrtMemoryInfo** out);          // 69
    Status (*AllocatorFree)(OrtAllocator*, void* pointer);                                     // 76
    Status (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);                              // 78
    void (*ReleaseEnv)(OrtEnv*);                                                               // 92
    void (*ReleaseStatus)(OrtStatus*);                                                         // 93
    void (*ReleaseMemoryInfo)(OrtMemoryInfo*);                                                 // 94
    void (*ReleaseSession)(OrtSession*);                                                       // 95
    void (*ReleaseValue)(OrtValue*);                                                           // 96
    void (*ReleaseTypeInfo)(OrtTypeInfo*);                                                     // 98
    void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);                         // 99
    void (*ReleaseSessionOptions)(OrtSessionOptions*);                                         // 100
    Status (*GetAvailableProviders)(char*** names, int* count);                                // 125, version 3
    Status (*ReleaseAvailableProviders)(char** names, int count);                              // 126, version 3
};

// Takes the entries out of the table that GetApi answered.
inline OrtCalls bind_calls(const void* table) {
    using Slot = void (*)();
    const Slot* slots = static_cast<const Slot*>(table);
    OrtCalls c{};
    auto take = [slots](auto& entry, std::size_t position) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(slots[position]);
    };
    take(c.GetErrorMessage, 2);
    take(c.CreateEnv, 3);
    take(c.DisableTelemetryEvents, 6);
    take(c.CreateSession, 7);
    take(c.Run, 9);
    take(c.CreateSessionOptions, 10);
    take(c.SetIntraOpNumThreads, 24);
    take(c.SessionGetInputCount, 30);
    take(c.SessionGetOutputCount, 31);
    take(c.SessionGetInputTypeInfo, 33);
    take(c.SessionGetOutputTypeInfo, 34);
    take(c.SessionGetInputName, 36);
    take(c.SessionGetOutputName, 37);
    take(c.CreateTensorWithDataAsOrtValue, 49);
    take(c.IsTensor, 50);
    take(c.GetTensorMutableData, 51);
    take(c.CastTypeInfoToTensorInfo, 55);
    take(c.GetOnnxTypeFromTypeInfo, 56);
    take(c.GetTensorElementType, 60);
    take(c.GetDimensionsCount, 61);
    take(c.GetDimensions, 62);
    take(c.GetTensorShapeElementCount, 64);
    take(c.GetTensorTypeAndShape, 65);
    take(c.CreateCpuMemoryInfo, 69);
    take(c.AllocatorFree, 76);
    take(c.GetAllocatorWithDefaultOptions, 78);
    take(c.ReleaseEnv, 92);
    take(c.ReleaseStatus, 93);
    take(c.ReleaseMemoryInfo, 94);
    take(c.ReleaseSession, 95);
    take(c.ReleaseValue, 96);
    take(c.ReleaseTypeInfo, 98);
    take(c.ReleaseTensorTypeAndShapeInfo, 99);
    take(c.ReleaseSessionOptions, 100);
    take(c.GetAvailableProviders, 125);
    take(c.ReleaseAvailableProviders, 126);
    return c;
}

}  // namespace qn::ai::ort_c
