#pragma once
// The decisions the start-up takes before the window exists: the GPU switch,
// the script policy edit, the cross-origin isolation headers and the browser
// argument string. Pure functions, so that every rule can be tested alone.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/security.h"
#include "platform/gpu_adapters.h"

namespace qn::app {

// The four environment variables the start-up reads. A value that is not
// valid UTF-8 counts as unset.
struct StartupEnv {
    std::optional<std::string> gpu_args;  // QN_GPU_ARGS
    std::optional<std::string> bench;     // QN_BENCH
    std::optional<std::string> wasm;      // QN_WASM
    std::optional<std::string> coep;      // QN_COEP

    static StartupEnv from_process();
};

// QN_GPU_ARGS, when not empty after trimming, is the switch as it is (the
// adapters are not consulted); otherwise two or more hardware adapters let
// the gpu.json preference choose.
std::optional<std::string> choose_gpu_switch(const StartupEnv& env,
                                             const std::function<std::vector<platform::GpuAdapter>()>& adapters,
                                             const std::function<std::optional<std::string>()>& gpu_pref);

// QN_BENCH and QN_WASM both exactly "1".
bool bench_wasm_flag(const StartupEnv& env);

// "script-src 'self'" → "script-src 'self' 'wasm-unsafe-eval'", unless a word
// of the directive already is that source.
std::string csp_directive_with_wasm(std::string_view directive);
// The policy text with 'wasm-unsafe-eval' in script-src; directives are
// trimmed, empty ones dropped and the rest joined by "; ".
std::string csp_text_with_wasm(std::string_view policy);

// The policy as a map of directive to sources (a source list held as one
// text, or as separate sources).
using CspMap = std::map<std::string, config::CspSources>;
void csp_map_with_wasm(CspMap& policy);

// The embedder policy to send, or none for no isolation headers.
std::optional<std::string> choose_embedder_policy(const StartupEnv& env, bool isolation);

// The security headers with the opener policy "same-origin" and the given
// embedder policy set; the others are kept as configured.
std::map<std::string, std::string> with_isolation_headers(std::optional<std::map<std::string, std::string>> headers,
                                                          const std::string& embedder_policy);

inline constexpr std::string_view base_browser_args =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
inline constexpr std::string_view background_switches =
    "--disable-background-timer-throttling --disable-renderer-backgrounding "
    "--disable-backgrounding-occluded-windows";
inline constexpr std::string_view canvas_switch = "--enable-blink-features=CanvasDrawElement";

// The whole browser argument string in its order.
std::string assemble_browser_args(const std::optional<std::string>& gpu_switch, bool canvas);

}  // namespace qn::app
