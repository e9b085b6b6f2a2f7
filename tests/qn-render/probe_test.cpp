// The adapter probe: the software test, the report's escaping, the report of
// this machine's adapter against vulkaninfo, and the backend list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "gpu_fixture.h"
#include "probe/probe.h"

namespace qn::render {
namespace {

// A Cpu type is enough whatever the name says, and a known name is enough whatever the type says.
// The mixed spellings of llvmpipe and SwiftShader show that case is ignored, and the last two rows
// guard against hardware adapters being caught.
TEST(Probe, SoftwareAdaptersAreKnownByTypeOrName) {
    struct Case {
        const char* name;
        DeviceType type;
        bool software;
    };
    const Case cases[] = {
        {"Whatever", DeviceType::Cpu, true},
        {"Microsoft Basic Render Driver", DeviceType::IntegratedGpu, true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", DeviceType::Other, true},
        {"LLVMPIPE", DeviceType::VirtualGpu, true},
        {"Google SwiftShader", DeviceType::Other, true},
        {"swiftshader device", DeviceType::IntegratedGpu, true},
        {"Lavapipe", DeviceType::Other, true},
        {"WARP adapter", DeviceType::Other, true},
        {"NVIDIA GeForce RTX 3060", DeviceType::DiscreteGpu, false},
        {"AMD Radeon Graphics", DeviceType::IntegratedGpu, false},
    };
    for (const Case& c : cases) {
        AdapterInfo info;
        info.name = c.name;
        info.device_type = c.type;
        EXPECT_EQ(is_software(info), c.software) << c.name;
    }
}

TEST(Probe, ReportTextsAreEscapedIntoValidJson) {
    struct Case {
        std::string name;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain GPU (1.2)", "plain GPU (1.2)"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {"\\\"", "\\\\\\\""},
        {"tab\there", "tab\\u0009here"},
        {std::string("one\x01") + "two", "one\\u0001two"},
        {"Кириллица", "Кириллица"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_report_text(c.name), c.escaped) << c.name;
        // The round trip through a real parser proves that the escaped text is valid JSON between
        // quotes and gives back the original name, which comparing strings alone would not.
        EXPECT_EQ(nlohmann::json::parse("\"" + escape_report_text(c.name) + "\"").get<std::string>(), c.name);
    }
}

// Without a display vulkaninfo skips its surface probes, which are slow and
// have cut its summary short under a virtual display.
std::string vulkaninfo_summary() {
    // The shell starts even when vulkaninfo is not installed, so that case gives an empty text
    // rather than a null pipe, and the name and driver comparisons then fail.
    FILE* pipe = popen("env -u DISPLAY -u WAYLAND_DISPLAY vulkaninfo --summary 2>/dev/null", "r");
    EXPECT_NE(pipe, nullptr);
    // EXPECT_NE records a failure but does not stop the function, and fread must not be given a
    // null stream.
    if (pipe == nullptr) return {};
    std::string text;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
    pclose(pipe);
    return text;
}

// "  deviceName = llvmpipe (…)" of the first device.
std::string summary_field(const std::string& text, const std::string& key) {
    // The space after the key keeps a longer key with the same beginning from matching, and find
    // stops at the first device listed.
    const auto at = text.find(key + " ");
    if (at == std::string::npos) return {};
    const auto value = text.find("= ", at) + 2;
    // When the value is the last line without a newline, find gives npos and substr cuts the
    // oversized length at the end of the text.
    return text.substr(value, text.find('\n', value) - value);
}

class Report : public testing::GpuTest {};

TEST_F(Report, DescribesTheMachinesAdapterInOneCompactObject) {
    const std::string report = adapter_report(testing::shared_gpu().adapter);
    // The ordered variant keeps the keys as they stand in the text, so the comparison below checks
    // their order too. The plain json type would sort them.
    const auto parsed = nlohmann::ordered_json::parse(report);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    const std::vector<std::string> expected_keys = {
        "backend",         "name",          "deviceType",       "driver",         "software",
        "maxTexture2d",    "maxBufferSize", "rgba16fRenderable", "rgba16fBlendable", "float32Blendable",
        "timestampQuery",  "shaderF16",     "maxStorageBuffer"};
    EXPECT_EQ(keys, expected_keys);
    // dump() without an indent writes no white space, so equality means that the report has none
    // either.
    EXPECT_EQ(parsed.dump(), report) << "white space between tokens";
    EXPECT_EQ(parsed["backend"], "Vulkan");
    const std::string summary = vulkaninfo_summary();
    // Attaches the whole summary to any failure below, to show what the adapter was compared with.
    SCOPED_TRACE(summary);
    EXPECT_EQ(parsed["name"], summary_field(summary, "deviceName"));
    EXPECT_EQ(parsed["driver"], summary_field(summary, "driverName"));
    EXPECT_TRUE(parsed["rgba16fRenderable"].is_boolean());
    // Fixed limits are checked only for llvmpipe, because those of a hardware adapter depend on
    // the machine.
    if (parsed["name"].get<std::string>().starts_with("llvmpipe")) {
        EXPECT_EQ(parsed["deviceType"], "Cpu");
        EXPECT_EQ(parsed["software"], true);
        EXPECT_EQ(parsed["maxTexture2d"], 16384);
        EXPECT_EQ(parsed["maxBufferSize"], 4294967295u);
        EXPECT_EQ(parsed["maxStorageBuffer"], 134217728);
    }
}

TEST(Backends, AListNamesVulkanOrNothing) {
    struct Case {
        std::optional<std::string_view> list;
        bool vulkan;
    };
    // An absent list leaves Vulkan allowed. Entries are split at commas, trimmed and compared
    // without regard to case, but as whole words, so vulkano does not count.
    const Case cases[] = {
        {std::nullopt, true}, {"vulkan", true},      {"VULKAN", true},  {"dx12, Vulkan ", true},
        {"", false},          {"dx12", false},       {"gl,metal", false}, {"vulkano", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_backends(c.list).vulkan, c.vulkan) << c.list.value_or("(absent)");
}

TEST(Backends, AListWithoutVulkanFindsNoAdapter) {
    for (const char* list : {"dx12", ""}) {
        auto gpu = gpu_open(GpuOptions{std::string(list), false});
        ASSERT_FALSE(gpu.has_value()) << list;
        // Only the prefix is compared, which leaves the details after it free to change.
        EXPECT_TRUE(gpu.error().starts_with("нет адаптера: ")) << gpu.error();
    }
    ASSERT_EQ(setenv("QN_GPU_BACKENDS", "Dx12", 1), 0);
    auto from_setting = gpu_open();
    // The variable is removed before the assertions, because a failing ASSERT returns at once and
    // would leave the setting in place for later tests in this process.
    unsetenv("QN_GPU_BACKENDS");
    ASSERT_FALSE(from_setting.has_value());
    EXPECT_TRUE(from_setting.error().starts_with("нет адаптера: ")) << from_setting.error();
}

}  // namespace
}  // namespace qn::render
