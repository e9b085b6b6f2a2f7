/*
 * Keeps the local model server's record behind a lock, with a gate for starts, and works out what
 * a start needs. Video memory and the user's context setting become a plan of layers and context,
 * the two numbers that the argument list and the display words are built from. A typed path is
 * trimmed, judged and resolved to a program in separate steps. Outside LlamaState nothing is kept
 * between calls; llama_status_of reads a record its caller has locked.
 */
#include "ai/llama_state.h"

#include <algorithm>
#include <system_error>
#include <tuple>

#include <fmt/core.h>

#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "files/file_index.h"
#include "models/model_catalog.h"

namespace qn::ai {

namespace fs = std::filesystem;

// A copy of the env carries only the pointer, so the storage must outlive the copies handed to
// starts and threads.
const storage::StorageEnv& LlamaEnv::storage_env() const {
    return storage != nullptr ? *storage : storage::storage_env();
}

std::chrono::steady_clock::time_point LlamaEnv::now() const {
    return clock ? clock() : std::chrono::steady_clock::now();
}

std::uint64_t LlamaEnv::video_memory() const { return vram_mb ? vram_mb() : 0; }

LlamaState::LlamaState() : gate_(std::make_unique<base::SerialLane>("qn-llama-start")) {}

// The lock is given back before the gate is closed, since a start still running there may need it
// to finish. gate_ is declared last and so is destroyed before the record and the mutex.
LlamaState::~LlamaState() {
    with([](LlamaRecord& r) { r.child.reset(); });
    (void)gate_->close(std::chrono::seconds(5));
}

bool LlamaState::through_gate(std::function<void()> start) { return gate_->post(std::move(start)); }

void LlamaState::close_gate(std::chrono::milliseconds bound) { (void)gate_->close(bound); }

std::uint16_t llama_port_or_default(std::uint16_t port) { return port == 0 ? kLlamaDefaultPort : port; }

std::string llama_base_url(std::uint16_t port) {
    return fmt::format("http://127.0.0.1:{}", llama_port_or_default(port));
}

LlamaStatus llama_status_of(const LlamaRecord& locked, std::uint16_t port, bool running) {
    LlamaStatus s;
    s.running = running;
    s.ours = locked.ours && locked.child.has_value();
    s.exe = locked.exe ? base::text::to_valid_utf8(locked.exe->string()) : std::string();
    s.port = port;
    s.base_url = llama_base_url(port);
    s.idle_min = locked.idle_min;
    s.plan = locked.plan;
    return s;
}

std::string llama_status_json(const LlamaStatus& status) {
    base::json::Record out = base::json::Record::object();
    // The comma fold runs left to right, so LlamaStatus::fields sets the key order, and a field
    // added there appears here too.
    std::apply([&](const auto&... f) { ((out[std::string(f.key)] = status.*(f.member)), ...); }, LlamaStatus::fields);
    return base::json::write(out);
}

// The limits are strict: 8192 MiB is over 6999 but not over 8999, which gives 99 layers and a
// context of 8192.
LlamaPlan llama_vram_plan(std::uint64_t vram_mb, std::uint32_t ctx_setting) {
    LlamaPlan plan;
    if (vram_mb > 11999) {
        plan = {99, 32768};
    } else if (vram_mb > 8999) {
        plan = {99, 16384};
    } else if (vram_mb > 6999) {
        plan = {99, 8192};
    } else if (vram_mb > 4999) {
        plan = {24, 8192};
    } else if (vram_mb > 0) {
        plan = {8, 8192};
    } else {
        plan = {0, 8192};
    }
    // Only the context changes, not the layers: a setting of 200 becomes 512, one of 200000
    // becomes 131072.
    if (ctx_setting != 0) plan.ctx = std::clamp(ctx_setting, kLlamaMinCtx, kLlamaMaxCtx);
    return plan;
}

std::vector<std::string> llama_server_args(std::string_view weights, std::uint16_t port, std::uint32_t layers,
                                           std::uint32_t ctx) {
    std::vector<std::string> args{"-m",   std::string(weights), "--host", "127.0.0.1", "--port", std::to_string(port),
                                  "-ngl", std::to_string(layers), "-c", std::to_string(ctx), "--jinja"};
    // A quantised K cache halves its memory; it needs the card and pays only
    // for a long context.
    if (layers > 0 && ctx > 4096) {
        args.emplace_back("--cache-type-k");
        args.emplace_back("q8_0");
    }
    return args;
}

namespace {

void append_shown(std::string& out, std::string_view word) {
    if (word.find(' ') == std::string_view::npos) {
        out += word;
    } else {
        out += '"';
        out += word;
        out += '"';
    }
}

std::string_view layer_noun(std::uint32_t n) {
    // Tested before the last digit, or 11 would take the form for 1: 11 gives "слоёв", 21 "слой",
    // 24 "слоя".
    if (n % 100 >= 11 && n % 100 <= 14) return "слоёв";
    if (n % 10 == 1) return "слой";
    if (n % 10 >= 2 && n % 10 <= 4) return "слоя";
    return "слоёв";
}

bool is_regular(const fs::path& path) {
    auto info = base::file_read::path_info(path);
    return info && info->kind == base::file_read::FileKind::regular;
}

}  // namespace

std::string display_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string out;
    append_shown(out, program);
    for (const auto& arg : args) {
        out += ' ';
        append_shown(out, arg);
    }
    return out;
}

std::string llama_layers_words(std::uint32_t layers, std::uint32_t ctx) {
    std::string placement;
    if (layers == 0) {
        placement = "все слои на процессоре";
    } else if (layers == 99) {
        placement = "все слои на видеокарте";
    } else {
        placement = fmt::format("{} {} на видеокарте", layers, layer_noun(layers));
    }
    return fmt::format("{}, контекст {}", placement, ctx);
}

std::string trim_entered_path(std::string_view text) {
    // White space goes first, so blanks inside the quotes stay.
    std::string_view t = base::text::trim_unicode(text);
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    return std::string(t);
}

bool names_a_path(std::string_view text) {
    if (text.empty() || text.size() > 400 || text.find('\n') != std::string_view::npos) return false;
    // A lone "/" is refused, as two bytes are the least accepted.
    return text.size() >= 2 && text.front() == '/';
}

std::optional<fs::path> find_llama_server_exe(std::string_view path) {
    const fs::path p{std::string(path)};
    if (is_regular(p)) {
        if (base::text::lowercase_ascii(p.filename().string()).starts_with("llama-server")) return p;
        // A regular file of another name ends the search; its folder is not tried.
        return std::nullopt;
    }
    std::error_code ec;
    // With `ec`, a path that cannot be examined gives none instead of an exception.
    if (!fs::is_directory(p, ec)) return std::nullopt;
    const std::string program(kLlamaServerProgram);
    // The first match wins, so a program directly in the folder goes before one in build/bin.
    for (const fs::path& candidate : {p / program, p / "build" / "bin" / program, p / "bin" / program}) {
        if (is_regular(candidate)) return candidate;
    }
    return std::nullopt;
}

bool may_execute(const fs::path& program) {
    auto info = base::file_read::path_info(program);
    return info && info->kind == base::file_read::FileKind::regular && (info->mode & 0111) != 0;
}

base::Result<std::string> llm_weights_file(const storage::StorageEnv& env, std::string_view model_id,
                                           std::string_view file) {
    // Joining an absolute name with `/` would replace the whole folder path, so separators are
    // refused before the join. ".." is refused anywhere, even in "a..b".
    if (file.find_first_of("/\\") != std::string_view::npos || file.find("..") != std::string_view::npos) {
        return base::fail("имя файла весов недопустимо");
    }
    auto files = files::files_path(env);
    if (!files) return std::unexpected(files.error());
    return (models::model_dir(*files, model_id) / std::string(file)).string();
}

}  // namespace qn::ai
