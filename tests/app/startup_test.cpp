/*
 * Checks the choices made at startup: the GPU switch, the browser argument string, the script
 * policy with WebAssembly, the isolation headers and the reading of preference files. The
 * functions get their surroundings as a StartupEnv value, plain arguments or callbacks, so most
 * tests are tables of inputs and expected results that leave the process environment alone. An
 * empty optional carries meaning throughout: no switch, no header, or a preference that was not
 * set. Where StartupEnv is filled by position, the order of its members matters.
 */
#include "app/lifecycle/startup.h"

#include <gtest/gtest.h>

#include "app/lifecycle/isolation.h"

namespace qn::app {
namespace {

using platform::GpuAdapter;

// Hardware adapters come first and software ones after them, told apart by the last field.
// hardware(1, 1) thus returns two entries of which one counts for the choice.
std::vector<GpuAdapter> hardware(int n, int software = 0) {
    std::vector<GpuAdapter> out;
    for (int i = 0; i < n; ++i) out.push_back({"GPU " + std::to_string(i), 4096, 0x10DE, false});
    for (int i = 0; i < software; ++i) out.push_back({"llvmpipe", 0, 0x10005, true});
    return out;
}

struct GpuCase {
    const char* name;
    std::optional<std::string> gpu_args;
    int hardware_adapters;
    int software_adapters;
    std::optional<std::string> pref;
    std::optional<std::string> expected;
    // False where QN_GPU_ARGS settles the choice by itself, in which case the adapters must not be
    // listed at all.
    bool adapters_consulted;
};

TEST(GpuSwitch, FollowsTheEnvironmentThenTheAdaptersThenThePreference) {
    // A usable QN_GPU_ARGS wins outright. Otherwise fewer than two hardware adapters give no
    // switch, so "save" with one real and one software adapter yields nothing. With two or more,
    // "save" and "system" are matched exactly and anything else, such as "Save" or an unset
    // preference, ends at high performance. The blank row includes an ideographic space, so
    // trimming has to cover more than ASCII.
    const GpuCase cases[] = {
        {"blank QN_GPU_ARGS is unset", std::string(" \t\u3000"), 2, 0, std::nullopt, "--force_high_performance_gpu", true},
        {"QN_GPU_ARGS wins on one adapter", std::string("--force_low_power_gpu"), 1, 0, std::nullopt,
         "--force_low_power_gpu", false},
        {"QN_GPU_ARGS is trimmed", std::string("  --x --y \n"), 0, 0, std::nullopt, "--x --y", false},
        {"software adapters do not count", std::nullopt, 1, 1, std::string("save"), std::nullopt, true},
        {"save", std::nullopt, 2, 0, std::string("save"), "--force_low_power_gpu", true},
        {"system", std::nullopt, 2, 0, std::string("system"), std::nullopt, true},
        {"letter case matters", std::nullopt, 2, 0, std::string("Save"), "--force_high_performance_gpu", true},
        {"unset is power", std::nullopt, 3, 0, std::nullopt, "--force_high_performance_gpu", true},
        {"no adapters", std::nullopt, 0, 0, std::string("power"), std::nullopt, true},
    };
    for (const auto& c : cases) {
        StartupEnv env;
        env.gpu_args = c.gpu_args;
        bool consulted = false;
        auto result = choose_gpu_switch(
            env,
            [&] {
                // Set inside the callback, so the flag shows whether choose_gpu_switch asked for
                // the adapters, not just what it concluded.
                consulted = true;
                return hardware(c.hardware_adapters, c.software_adapters);
            },
            [&] { return c.pref; });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(consulted, c.adapters_consulted) << c.name;
    }
}

TEST(BrowserArgs, HoldEveryPieceInOrder) {
    // The whole string is compared, which fixes the order of the pieces and the single spaces
    // between them. Without a GPU switch no gap is left behind, and the false flag drops the
    // canvas feature at the end.
    EXPECT_EQ(assemble_browser_args(std::string("--force_high_performance_gpu"), true),
              "--disable-features=CalculateNativeWinOcclusion,msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--force_high_performance_gpu --disable-background-timer-throttling "
              "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows "
              "--enable-blink-features=CanvasDrawElement");
    EXPECT_EQ(assemble_browser_args(std::nullopt, false),
              "--disable-features=CalculateNativeWinOcclusion,msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--disable-background-timer-throttling --disable-renderer-backgrounding "
              "--disable-backgrounding-occluded-windows");
}

TEST(BrowserArgs, OnlyTheBaseListGetsTheOcclusionFeatureAndCanvasIsNotRepeated) {
    std::string args =
        assemble_browser_args(std::string("--disable-features=Foo --enable-blink-features=CanvasDrawElement"), true);
    EXPECT_TRUE(args.starts_with("--disable-features=CalculateNativeWinOcclusion,msWebOOUI,"));
    // The spaces on both sides show that the caller's own feature list stays a separate switch,
    // neither merged into the base list nor extended.
    EXPECT_NE(args.find(" --disable-features=Foo "), std::string::npos);
    // Equal first and last positions mean one occurrence: the feature already named in the extra
    // switches is not added again, although the flag asks for it.
    EXPECT_EQ(args.find("CanvasDrawElement"), args.rfind("CanvasDrawElement"));
}

TEST(ScriptPolicy, GetsWasmOnceAndIsNormalised) {
    struct Case {
        const char* policy;
        const char* expected;
    };
    // The text is split at semicolons, pieces are trimmed, empty ones dropped, and the rest joined
    // with "; ". In the second row ";;" and the trailing ";" vanish and two directives remain.
    // Where script-src is absent, a new one is appended that holds the WebAssembly source alone.
    const Case cases[] = {
        {"default-src 'self'; script-src 'self' blob:", "default-src 'self'; script-src 'self' blob: 'wasm-unsafe-eval'"},
        {"  script-src 'self' 'wasm-unsafe-eval' ;; img-src data:  ;",
         "script-src 'self' 'wasm-unsafe-eval'; img-src data:"},
        {"default-src 'self'", "default-src 'self'; script-src 'wasm-unsafe-eval'"},
        // A directive that only starts with the name is another directive.
        {"script-src-elem 'self'", "script-src-elem 'self'; script-src 'wasm-unsafe-eval'"},
    };
    for (const auto& c : cases) EXPECT_EQ(csp_text_with_wasm(c.policy), c.expected) << c.policy;
}

TEST(ScriptPolicy, MapFormAddsTheSourceToListsAndTexts) {
    CspMap listed{{"script-src", std::vector<std::string>{"'self'"}}};
    csp_map_with_wasm(listed);
    // The second call on the same map must change nothing; the list still ends up with two
    // sources.
    csp_map_with_wasm(listed);
    // std::get throws when the variant holds the other form, so these reads also check that a list
    // stays a list and a text stays a text.
    EXPECT_EQ(std::get<std::vector<std::string>>(listed["script-src"]),
              (std::vector<std::string>{"'self'", "'wasm-unsafe-eval'"}));

    CspMap text{{"script-src", std::string("'self' blob:")}};
    csp_map_with_wasm(text);
    EXPECT_EQ(std::get<std::string>(text["script-src"]), "'self' blob: 'wasm-unsafe-eval'");

    CspMap missing;
    csp_map_with_wasm(missing);
    EXPECT_EQ(std::get<std::string>(missing["script-src"]), "'wasm-unsafe-eval'");
}

TEST(ScriptPolicy, WasmNeedsBothBenchVariables) {
    EXPECT_FALSE(bench_wasm_flag(StartupEnv{std::nullopt, std::nullopt, "1", std::nullopt}));
    // The value is compared exactly: "1 " with its trailing space does not count as set, unlike
    // QN_GPU_ARGS, which is trimmed.
    EXPECT_FALSE(bench_wasm_flag(StartupEnv{std::nullopt, "1 ", "1", std::nullopt}));
    EXPECT_TRUE(bench_wasm_flag(StartupEnv{std::nullopt, "1", "1", std::nullopt}));
}

TEST(Isolation, BenchCoepOverridesTheEnginePreference) {
    struct Case {
        const char* name;
        std::optional<std::string> bench;
        std::optional<std::string> coep;
        bool isolation;
        std::optional<std::string> expected;
    };
    // With the bench variable set, a known value decides alone, and "off" means no header even
    // when isolation is wanted. An unknown value, including "require-corp " with a trailing space,
    // is ignored, and the isolation preference then gives "credentialless" or nothing.
    const Case cases[] = {
        {"off beats isolation", "1", "off", true, std::nullopt},
        {"require-corp", "1", "require-corp", false, "require-corp"},
        {"credentialless", "1", "credentialless", false, "credentialless"},
        {"unknown value falls through", "1", "require-corp ", true, "credentialless"},
        {"unknown value without isolation", "1", "yes", false, std::nullopt},
        {"coep ignored without bench", std::nullopt, "require-corp", true, "credentialless"},
        {"nothing asked", std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        StartupEnv env{std::nullopt, c.bench, std::nullopt, c.coep};
        EXPECT_EQ(choose_embedder_policy(env, c.isolation), c.expected) << c.name;
    }
}

TEST(Isolation, HeadersKeepWhatWasConfigured) {
    // Browsers grant cross-origin isolation only when the embedder and opener headers are both
    // present, so the two are added together beside what was there.
    auto headers = with_isolation_headers(std::map<std::string, std::string>{{"X-Keep", "1"}}, "credentialless");
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Cross-Origin-Embedder-Policy", "credentialless"},
                                                           {"Cross-Origin-Opener-Policy", "same-origin"},
                                                           {"X-Keep", "1"}}));
    // No configured headers is treated as an empty map, leaving just the two added ones.
    EXPECT_EQ(with_isolation_headers(std::nullopt, "require-corp").size(), 2u);
}

TEST(Preferences, ReadTolerantlyAndFallBackToUnset) {
    // Repeated byte order marks are skipped, null reads as unset, and a key the parser does not
    // know is ignored.
    auto gpu = parse_gpu_prefs("\xEF\xBB\xBF\xEF\xBB\xBF{\"warned_for\":null,\"pref\":\"save\",\"extra\":1}");
    EXPECT_EQ(gpu.pref, "save");
    EXPECT_FALSE(gpu.warned_for);
    // A repeated key makes the text unusable; neither the first nor the last value wins.
    EXPECT_FALSE(parse_gpu_prefs("{\"pref\":\"save\",\"pref\":\"system\"}").pref) << "duplicate keys";
    EXPECT_FALSE(parse_gpu_prefs("{\"pref\":3}").pref) << "wrong type";
    EXPECT_FALSE(parse_gpu_prefs("").pref);

    auto engine = parse_engine_prefs("{\"render\":true,\"isolation\":null,\"canvas\":false}");
    EXPECT_EQ(engine.render, true);
    EXPECT_FALSE(engine.isolation);
    // Compared with false instead of tested for truth, because an explicit false is a stored
    // choice and an unset value would fail here.
    EXPECT_EQ(engine.canvas, false);
    // The canvas value is valid by itself, yet it is lost along with the bad render value.
    EXPECT_FALSE(parse_engine_prefs("{\"render\":\"yes\",\"canvas\":true}").canvas) << "one wrong type unsets all";
}

}  // namespace
}  // namespace qn::app
