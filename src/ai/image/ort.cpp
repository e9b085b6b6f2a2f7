/*
 * Finds, checks and loads the ONNX Runtime library that comes with an installed model.
 * ort_load_runtime chooses the model folder, and ort_runtime_at reads the start of the file, has
 * check_runtime_header judge it and then answers the cached runtime or calls load_runtime. Loading
 * binds the C entries and creates the environment and the CPU memory description that sessions
 * share. The cache is the shared state, and g_runtimes_mutex guards it.
 */
#include "ai/image/ort.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>

#include <fmt/core.h>

#include "base/file_read.h"
#include "base/text.h"
#include "models/model_catalog.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;
namespace file_read = base::file_read;

constexpr std::string_view kReinstall = "Удалите модель и поставьте заново — Настройки → ИИ → Модели";

// The ELF header's fields that tell a library's kind.
constexpr std::size_t kElfHeaderBytes = 64;
constexpr std::size_t kClassAt = 4;    // 2: 64-bit
constexpr std::size_t kDataAt = 5;     // 1: little-endian
constexpr std::size_t kTypeAt = 16;    // 3: shared object
constexpr std::size_t kMachineAt = 18;
constexpr std::uint16_t kSharedObject = 3;

#if defined(__x86_64__)
constexpr std::uint16_t kNativeMachine = 62;
#elif defined(__aarch64__)
constexpr std::uint16_t kNativeMachine = 183;
#else
// Zero switches the machine comparison off in check_runtime_header; the 64-bit check still
// applies.
constexpr std::uint16_t kNativeMachine = 0;  // not told apart
#endif

// A number outside the table is shown as it is, so the error text still says something useful.
std::string machine_name(std::uint16_t machine) {
    static const std::map<std::uint16_t, std::string_view> names = {
        {3, "x86"},        {8, "MIPS"},     {20, "PowerPC"}, {21, "PowerPC64"}, {22, "s390"},
        {40, "ARM"},       {62, "x86-64"},  {183, "AArch64"}, {243, "RISC-V"}, {258, "LoongArch"},
    };
    const auto it = names.find(machine);
    return it != names.end() ? std::string(it->second) : fmt::format("машина {}", machine);
}

// Reads two bytes, low one first: 0x3E 0x00 gives 62. The unsigned casts matter, since 0xB7 (183,
// AArch64) would be negative as a signed char and spoil the result. The caller makes sure that at
// + 1 is inside the bytes.
std::uint16_t le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The bytes as text in double quotes, broken sequences as U+FFFD and
// control characters escaped.
std::string quoted(std::string_view bytes) {
    const std::string text = base::text::to_valid_utf8(bytes);
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = base::text::decode_at(text, pos);
        const char32_t c = d.scalar;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            out.append(text, pos, d.length);
        }
        pos += d.length;
    }
    return out + "\"";
}

// Up to `most` bytes from the start of the file.
base::Result<std::string> read_head(const fs::path& file, std::size_t most) {
    auto fd = file_read::open_read(file);
    if (!fd) return std::unexpected(base::os_error(fd.error()));
    std::string head(most, '\0');
    std::size_t got = 0;
    // One read may give fewer bytes than asked for, so it repeats until the head is full or the
    // file ends. A short file gives a short head, not an error.
    while (got < most) {
        auto n = file_read::read_some(
            *fd, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(head.data()) + got, most - got));
        if (!n) return std::unexpected(base::os_error(n.error()));
        if (*n == 0) break;
        got += *n;
    }
    head.resize(got);
    return head;
}

// Held while looking up, loading and inserting, so two tasks that ask for the same path at once
// load it once.
std::mutex g_runtimes_mutex;
// Loaded runtimes by library path; never unloaded.
std::map<std::string, RuntimePtr, std::less<>> g_runtimes;

// Each step depends on the one before: the library, its base function, the table for the wanted
// version, the bound calls, then the environment. The calls must not be bound from a null table.
base::Result<RuntimePtr> load_runtime(const fs::path& file) {
    auto library = platform::load_library(file);
    if (!library) return base::fail(fmt::format("{} не загрузилась: {}", kRuntimeFile, library.error().message));
    // A library without this symbol gives null and is reported as not being ONNX Runtime.
    auto get_base = reinterpret_cast<ort_c::GetApiBaseFn>(platform::library_symbol(*library, ort_c::kGetApiBaseSymbol));
    const ort_c::OrtApiBase* api_base = get_base != nullptr ? get_base() : nullptr;
    if (api_base == nullptr) return base::fail(fmt::format("{} — не библиотека ONNX Runtime. {}", kRuntimeFile, kReinstall));
    const char* version_text = api_base->GetVersionString();
    const std::string version = version_text != nullptr ? version_text : "";
    const void* table = api_base->GetApi(ort_c::kApiVersion);
    if (table == nullptr) {
        return base::fail(fmt::format("ONNX Runtime {} не даёт нужной версии интерфейса ({}). {}", version,
                                      ort_c::kApiVersion, kReinstall));
    }
    const ort_c::OrtCalls calls = ort_c::bind_calls(table);
    auto failed = [&](ort_c::Status status) {
        // The message belongs to the status, so it is copied before the status is released.
        std::string text = calls.GetErrorMessage(status);
        calls.ReleaseStatus(status);
        return base::fail(fmt::format("движок ONNX Runtime не запустился: {}", text));
    };
    ort_c::OrtEnv* env = nullptr;
    if (auto status = calls.CreateEnv(ort_c::kLogWarning, "qn", &env)) return failed(status);
    // A failure here does not stop the load, but its status still has to be released.
    if (auto status = calls.DisableTelemetryEvents(env)) calls.ReleaseStatus(status);
    ort_c::OrtMemoryInfo* memory = nullptr;
    if (auto status = calls.CreateCpuMemoryInfo(ort_c::kArenaAllocator, ort_c::kMemTypeDefault, &memory)) {
        // No OrtRuntime owns the environment yet, so it is released by hand on this path.
        calls.ReleaseEnv(env);
        return failed(status);
    }
    return std::make_shared<const OrtRuntime>(*library, calls, version, env, memory);
}

// Whether the entry's own folder may give the runtime: the model is wholly
// installed and the library is one of its files, fetched with a digest.
bool gives_runtime(const fs::path& files, const models::ModelCatalogEntry& entry) {
    bool listed = false;
    // An asset without a digest does not count, even if its name matches. The installed state is
    // only asked for when the library is listed.
    for (const auto& asset : entry.assets) listed = listed || (asset.name == kRuntimeFile && !asset.sha256.empty());
    return listed && models::model_state(files, entry).state == "ready";
}

}  // namespace

// The last argument makes setenv replace a value that is already there.
void keep_runtime_from_reporting() { ::setenv("ORT_DISABLE_TELEMETRY", "1", 1); }

std::string OrtRuntime::take_error(ort_c::Status status) const {
    if (status == nullptr) return {};
    std::string text = calls_.GetErrorMessage(status);
    calls_.ReleaseStatus(status);
    return text;
}

// The checks run from the coarsest to the finest, so each error names the first thing that is
// wrong. Later checks rely on the earlier ones for the length and byte order of the fields they
// read.
base::Result<void> check_runtime_header(std::string_view head) {
    if (head.size() < 2) return base::fail(fmt::format("{} пуст", kRuntimeFile));
    // A head of two or three bytes simply fails this test, and substr(0, 2) below is in range
    // because of the check above.
    if (!head.starts_with("\x7f" "ELF")) {
        return base::fail(fmt::format("{} — не библиотека (начинается с {}, а должен с ELF). Похоже, это "
                                      "нераспакованный архив: удалите модель и поставьте заново — Настройки → ИИ → Модели",
                                      kRuntimeFile, quoted(head.substr(0, 2))));
    }
    // After this the fixed offsets up to byte 19 can be read, and le16 suits the file's byte
    // order.
    if (head.size() < kElfHeaderBytes || head[kDataAt] != 1) {
        return base::fail(fmt::format("{} — не разделяемая библиотека ELF. {}", kRuntimeFile, kReinstall));
    }
    const std::uint16_t machine = le16(head, kMachineAt);
    const bool wide = head[kClassAt] == 2;
    // A 32-bit library is refused even when its machine number matches. A 32-bit ARM file is
    // described as "ARM, 32 бита".
    if ((kNativeMachine != 0 && machine != kNativeMachine) || !wide) {
        const std::string kind = machine_name(machine) + (wide ? "" : ", 32 бита");
        return base::fail(fmt::format("{} собрана для другого процессора ({}), а нужна для {}. {}", kRuntimeFile,
                                      kind, machine_name(kNativeMachine), kReinstall));
    }
    // An ordinary executable of type 2 passes the checks above and is stopped here.
    if (le16(head, kTypeAt) != kSharedObject) {
        return base::fail(fmt::format("{} — не разделяемая библиотека ELF. {}", kRuntimeFile, kReinstall));
    }
    return {};
}

// The header is read on every call, before the cache is asked, so a file that has since been
// removed gives an error even if its runtime is already loaded. Any failure to read is reported as
// a missing library.
base::Result<RuntimePtr> ort_runtime_at(const fs::path& file) {
    auto head = read_head(file, kElfHeaderBytes);
    if (!head) {
        return base::fail(fmt::format("нет {} — библиотека движка ставится вместе с моделью: Настройки → ИИ → Модели",
                                      kRuntimeFile));
    }
    if (auto checked = check_runtime_header(*head); !checked) return std::unexpected(checked.error());
    std::lock_guard lock(g_runtimes_mutex);
    if (auto it = g_runtimes.find(file.string()); it != g_runtimes.end()) return it->second;
    auto runtime = load_runtime(file);
    // Only a success is remembered, so a later call tries a failed path again.
    if (runtime) g_runtimes.emplace(file.string(), *runtime);
    return runtime;
}

base::Result<RuntimePtr> ort_load_runtime(const fs::path& files, std::string_view model_id) {
    const auto catalog = models::model_catalog();
    // The pointers lead into the catalogue, which the local above keeps at hand until the function
    // returns. The task's own model goes in first and the rest follow in catalogue order.
    std::vector<const models::ModelCatalogEntry*> candidates;
    for (const auto& entry : *catalog) {
        if (entry.id == model_id) candidates.push_back(&entry);
    }
    for (const auto& entry : *catalog) {
        if (entry.id != model_id) candidates.push_back(&entry);
    }
    for (const auto* entry : candidates) {
        // The first candidate that qualifies settles the answer: if its library then fails to
        // load, that error is returned and no other model is tried.
        if (gives_runtime(files, *entry)) return ort_runtime_at(models::model_dir(files, entry->id) / kRuntimeFile);
    }
    return base::fail(std::string(kRuntimeMissingText));
}

}  // namespace qn::ai
