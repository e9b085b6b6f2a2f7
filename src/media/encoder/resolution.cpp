#include "media/encoder/resolution.h"

#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "media/encoder/tool_places.h"
#include "media/encoder/tool_process.h"
#include "net/netlog.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view loader_failure = "error while loading shared libraries:";

std::string first_line(std::string_view text) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    return std::string(base::text::trim_unicode(line));
}

// Each broken program and library goes to the journal once per process.
void note_missing_library(const fs::path& program, std::string_view diagnostics) {
    const auto at = diagnostics.find(loader_failure);
    if (at == std::string_view::npos) return;
    std::string_view rest = diagnostics.substr(at + loader_failure.size());
    rest = rest.substr(0, rest.find('\n'));
    const std::string library(base::text::trim_unicode(rest));
    if (library.empty()) return;
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(program.string() + "|" + library).second) return;
    }
    net::netlog_push(fmt::format("ffmpeg: {} не запустился — {} {}",
                                 base::text::to_valid_utf8(program.filename().string()), loader_failure, library));
}

std::optional<FfmpegTools> first_pass(const MediaEnv& env, const std::optional<std::string>& user_path) {
    for (const auto& candidate : ffmpeg_candidates(env, user_path)) {
        auto version = ffmpeg_version_line(env, candidate.ffmpeg);
        if (!version || !ffmpeg_version_line(env, candidate.ffprobe)) continue;
        return FfmpegTools{candidate.ffmpeg, candidate.ffprobe, std::move(*version), candidate.origin,
                           probe_graph_script_option(env, candidate.ffmpeg)};
    }
    return std::nullopt;
}

// A program that exists but that the system refuses to start is named, so
// the user does not look for a file that is there.
std::optional<std::string> refused_start(const MediaEnv& env, const std::optional<std::string>& user_path) {
    for (const auto& candidate : ffmpeg_candidates(env, user_path)) {
        if (candidate.ffmpeg.parent_path().empty()) continue;
        std::error_code error;
        (void)fs::status(candidate.ffmpeg, error);
        if (error) continue;
        auto spec = tool_process(candidate.ffmpeg, {"-version"});
        spec.out = base::OutputMode::discard();
        spec.err = base::OutputMode::discard();
        auto ran = run_tool_check(env, spec);
        if (!ran) return blocked_start_message(candidate.ffmpeg, ran.error().message);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ffmpeg_version_line(const MediaEnv& env, const fs::path& program) {
    auto ran = run_tool_check(env, tool_process(program, {"-version"}));
    if (!ran || ran->timed_out) return std::nullopt;
    if (ran->status.success()) return first_line(base::text::to_valid_utf8(ran->out));
    note_missing_library(program, base::text::to_valid_utf8(ran->err));
    return std::nullopt;
}

std::string probe_graph_script_option(const MediaEnv& env, const fs::path& ffmpeg) {
    auto spec = tool_process(ffmpeg, {"-hide_banner", std::string(graph_script_option_old)});
    spec.out = base::OutputMode::discard();
    auto ran = run_tool_check(env, spec);
    if (!ran || ran->timed_out) return std::string(graph_script_option_old);
    const bool unknown = base::text::to_valid_utf8(ran->err).find("Unrecognized option") != std::string::npos;
    return std::string(unknown ? graph_script_option_new : graph_script_option_old);
}

std::string blocked_start_message(const fs::path& ffmpeg, std::string_view error) {
    return fmt::format(
        "ffmpeg лежит по пути {}, но система не дала его запустить: {}.\n\nЭто не отсутствие файла — путь указывать "
        "заново не нужно. Проверьте, что файл можно запускать (права на выполнение) и что папка не смонтирована с "
        "запретом запуска, или поставьте ffmpeg из пакетов системы: sudo apt install ffmpeg.",
        base::text::to_valid_utf8(ffmpeg.string()), error);
}

base::Result<FfmpegTools> ensure_ffmpeg(const MediaEnv& env, FfmpegState& state) {
    if (auto cached = state.tools()) return std::move(*cached);
    const auto user_path = state.user_path();
    if (auto found = first_pass(env, user_path)) {
        state.store_tools(*found);
        return std::move(*found);
    }
    if (auto refused = refused_start(env, user_path)) return base::fail(std::move(*refused));
    return base::fail(std::string(ffmpeg_not_found));
}

}  // namespace qn::media
