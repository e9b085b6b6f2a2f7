#include "media/encoder/resolution.h"

#include <chrono>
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

// What one version check found: the line, nothing usable, or no answer in time.
struct VersionCheck {
    std::optional<std::string> line;
    bool slow = false;
};

VersionCheck check_version(const fs::path& program, base::ProcessSpec spec,
                           std::chrono::milliseconds limit) {
    auto ran = base::run(spec, limit);
    if (!ran) return {};
    if (ran->timed_out) return {std::nullopt, true};
    if (ran->status.success()) return {first_line(base::text::to_valid_utf8(ran->out)), false};
    note_missing_library(program, base::text::to_valid_utf8(ran->err));
    return {};
}

// A check that outlived its limit is a busy machine as often as a hung
// program: it is asked once more at normal priority with the longer bound
// before the candidate counts as failed.
VersionCheck patient_version(const MediaEnv& env, const fs::path& program) {
    auto first = check_version(program, tool_process(program, {"-version"}), env.check_limit);
    if (!first.slow) return first;
    auto spec = tool_process(program, {"-version"});
    spec.priority = base::Priority::normal;
    return check_version(program, std::move(spec), env.check_retry_limit);
}

struct FirstPass {
    std::optional<FfmpegTools> tools;
    bool slow = false;  // some candidate never answered
};

FirstPass first_pass(const MediaEnv& env, const std::optional<std::string>& user_path) {
    FirstPass pass;
    for (const auto& candidate : ffmpeg_candidates(env, user_path)) {
        auto version = patient_version(env, candidate.ffmpeg);
        pass.slow = pass.slow || version.slow;
        if (!version.line) continue;
        const auto probe = patient_version(env, candidate.ffprobe);
        pass.slow = pass.slow || probe.slow;
        if (!probe.line) continue;
        pass.tools = FfmpegTools{candidate.ffmpeg, candidate.ffprobe, std::move(*version.line), candidate.origin,
                                 probe_graph_script_option(env, candidate.ffmpeg)};
        return pass;
    }
    return pass;
}

// How long a caller waits for another's search: a few candidates' worth of both bounds.
std::chrono::milliseconds search_wait_limit(const MediaEnv& env) {
    return 3 * (env.check_limit + env.check_retry_limit);
}

base::Result<FfmpegTools> search_tools(const MediaEnv& env, FfmpegState& state) {
    // Another search may have ended between the caller's look and this one's start.
    if (auto cached = state.tools()) return std::move(*cached);
    const auto user_path = state.user_path();
    auto pass = first_pass(env, user_path);
    if (pass.tools) {
        state.store_tools(*pass.tools);
        return std::move(*pass.tools);
    }
    if (auto refused = refused_start(env, user_path)) return base::fail(std::move(*refused));
    // A program that never answered may well be there: saying "not found"
    // would send the user looking for a path that is right.
    if (pass.slow) return base::fail(std::string(tool_timeout_error));
    return base::fail(std::string(ffmpeg_not_found));
}

}  // namespace

std::optional<std::string> ffmpeg_version_line(const MediaEnv& env, const fs::path& program) {
    return check_version(program, tool_process(program, {"-version"}), env.check_limit).line;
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
    // Every child the first uses start at once would otherwise run its own
    // search, and on a loaded core their checks starve one another.
    auto outcome = state.search_once([&] { return search_tools(env, state); }, search_wait_limit(env));
    if (!outcome) return base::fail(std::string(tool_timeout_error));
    return std::move(*outcome);
}

}  // namespace qn::media
