/*
 * Turns environment values, settings and adapter facts into the browser switches, script policy
 * and headers used at start-up. Apart from StartupEnv::from_process, the functions work on what
 * they are given, and the costly questions about adapters and preference come as callbacks that
 * run only when the answer matters. The policy exists as text and as a map; both edits split
 * sources with words() and add the same source only where it is missing.
 */
#include "app/lifecycle/startup.h"

#include <cstdlib>

#include "app/local_text.h"
#include "base/text.h"

namespace qn::app {

namespace {

constexpr std::string_view wasm_source = "'wasm-unsafe-eval'";

std::string_view trim_space(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r' || text.front() == '\f' || text.front() == '\v')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                             text.back() == '\f' || text.back() == '\v')) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits at plain spaces only and drops empty pieces: "a  b" gives "a" and "b". The results are
// views into the argument, so its text must outlive them and stay unchanged while they are used.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Compares the whole first word, so "script-src-elem" is not taken for "script-src".
bool is_script_src(std::string_view directive) {
    auto w = words(directive);
    return !w.empty() && w.front() == "script-src";
}

}  // namespace

StartupEnv StartupEnv::from_process() {
    return StartupEnv{env_text("QN_GPU_ARGS"), env_text("QN_BENCH"), env_text("QN_WASM"), env_text("QN_COEP")};
}

std::optional<std::string> choose_gpu_switch(const StartupEnv& env,
                                             const std::function<std::vector<platform::GpuAdapter>()>& adapters,
                                             const std::function<std::optional<std::string>()>& gpu_pref) {
    if (env.gpu_args) {
        std::string trimmed(base::text::trim_unicode(*env.gpu_args));
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    int hardware = 0;
    for (const auto& adapter : adapters()) {
        hardware += adapter.software ? 0 : 1;
    }
    // Software adapters were left out of the count: one hardware and one software adapter give 1,
    // and the preference is not read at all.
    if (hardware < 2) {
        return std::nullopt;
    }
    const std::optional<std::string> pref = gpu_pref();
    // An empty optional equals neither name, so a missing or unknown preference falls through to
    // the high-performance switch.
    if (pref == "system") {
        return std::nullopt;
    }
    if (pref == "save") {
        return std::string("--force_low_power_gpu");
    }
    return std::string("--force_high_performance_gpu");
}

bool bench_wasm_flag(const StartupEnv& env) { return env.bench == "1" && env.wasm == "1"; }

std::string csp_directive_with_wasm(std::string_view directive) {
    for (auto word : words(directive)) {
        if (word == wasm_source) {
            return std::string(directive);
        }
    }
    return std::string(directive) + " " + std::string(wasm_source);
}

std::string csp_text_with_wasm(std::string_view policy) {
    std::string out;
    bool found = false;
    std::size_t start = 0;
    // The bound includes size() so that a last directive without ";" is handled like the others;
    // after it start is size() + 1 and the loop ends.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view directive = trim_space(policy.substr(start, end - start));
        start = end + 1;
        if (directive.empty()) continue;
        if (!out.empty()) out += "; ";
        if (is_script_src(directive)) {
            found = true;
            out += csp_directive_with_wasm(directive);
        } else {
            out += directive;
        }
    }
    if (!found) {
        out += "; script-src ";
        out += wasm_source;
    }
    return out;
}

void csp_map_with_wasm(CspMap& policy) {
    // Indexing creates the entry when the map has none, so a policy without script-src ends up
    // with one that holds just this source.
    config::CspSources& sources = policy["script-src"];
    if (auto* list = std::get_if<std::vector<std::string>>(&sources)) {
        for (const auto& source : *list) {
            if (source == wasm_source) return;
        }
        list->emplace_back(wasm_source);
        return;
    }
    auto& text = std::get<std::string>(sources);
    for (auto word : words(text)) {
        if (word == wasm_source) return;
    }
    text = text.empty() ? std::string(wasm_source) : text + " " + std::string(wasm_source);
}

std::optional<std::string> choose_embedder_policy(const StartupEnv& env, bool isolation) {
    // The override needs bench mode. There "off" wins even over a true isolation flag, while an
    // unknown value is ignored and the flag decides.
    if (env.bench == "1" && env.coep) {
        if (*env.coep == "off") return std::nullopt;
        if (*env.coep == "require-corp" || *env.coep == "credentialless") return *env.coep;
    }
    if (isolation) return std::string("credentialless");
    return std::nullopt;
}

std::map<std::string, std::string> with_isolation_headers(std::optional<std::map<std::string, std::string>> headers,
                                                          const std::string& embedder_policy) {
    std::map<std::string, std::string> out = headers.value_or(std::map<std::string, std::string>{});
    out["Cross-Origin-Opener-Policy"] = "same-origin";
    out["Cross-Origin-Embedder-Policy"] = embedder_policy;
    return out;
}

std::string assemble_browser_args(const std::optional<std::string>& gpu_switch, bool canvas) {
    std::string args(base_browser_args);
    if (gpu_switch) {
        args += ' ';
        args += *gpu_switch;
    }
    constexpr std::string_view marker = "--disable-features=";
    // Chromium keeps one value for a repeated switch, so the feature joins the existing list
    // instead of getting a second switch. The base arguments start with the 19-character marker,
    // so the insertion is at 19 and gives
    // "--disable-features=CalculateNativeWinOcclusion,msWebOOUI,...".
    if (auto at = args.find(marker); at != std::string::npos) {
        args.insert(at + marker.size(), "CalculateNativeWinOcclusion,");
    } else {
        args += " --disable-features=CalculateNativeWinOcclusion";
    }
    args += ' ';
    args += background_switches;
    // The GPU text may already contain this switch, since QN_GPU_ARGS is taken over unchanged; the
    // search avoids adding it twice.
    if (canvas && args.find(canvas_switch) == std::string::npos) {
        args += ' ';
        args += canvas_switch;
    }
    return args;
}

}  // namespace qn::app
