/*
 * Turns an adapter's info, limits and features into one line of JSON. adapter_report gathers the
 * values, passes the name and driver strings through escape_report_text and asks is_software for
 * the flag.
 */
#include "probe/probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace qn::render {

bool is_software(const AdapterInfo& info) {
    if (info.device_type == DeviceType::Cpu) return true;
    std::string name = info.name;
    // The markers below are lower case, so the copy is lowered first. The unsigned char parameter
    // matters: tolower is undefined for negative values, which bytes above 0x7F can give.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view marker : {"llvmpipe", "lavapipe", "swiftshader", "microsoft basic render", "warp"}) {
        if (name.find(marker) != std::string::npos) return true;
    }
    return false;
}

// The order of the passes matters: a quote becomes \" only after backslashes were doubled. The
// other way round, its new backslash would be doubled too and the quote would end the JSON string
// early.
std::string escape_report_text(std::string_view text) {
    std::string doubled;
    for (char c : text) {
        if (c == '\\') doubled.push_back('\\');
        doubled.push_back(c);
    }
    std::string quoted;
    for (char c : doubled) {
        if (c == '"') quoted.push_back('\\');
        quoted.push_back(c);
    }
    std::string out;
    for (char c : quoted) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += fmt::format("\\u{:04x}", byte);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string adapter_report(const Adapter& adapter) {
    const AdapterInfo& info = adapter.info();
    const Limits& limits = adapter.limits();
    const Features& features = adapter.features();
    const FormatFeatures rgba16 = adapter.format_features(TextureFormat::Rgba16Float);
    return fmt::format(
        "{{\"backend\":\"{}\",\"name\":\"{}\",\"deviceType\":\"{}\",\"driver\":\"{}\",\"software\":{},"
        "\"maxTexture2d\":{},\"maxBufferSize\":{},\"rgba16fRenderable\":{},\"rgba16fBlendable\":{},"
        "\"float32Blendable\":{},\"timestampQuery\":{},\"shaderF16\":{},\"maxStorageBuffer\":{}}}",
        backend_name(info.backend), escape_report_text(info.name), device_type_name(info.device_type),
        escape_report_text(info.driver), is_software(info), limits.max_texture_2d, limits.max_buffer_size,
        (rgba16.allowed_usages & TextureUsage::RENDER_ATTACHMENT) != 0, rgba16.blendable, features.float32_blendable,
        features.timestamp_query, features.shader_f16, limits.max_storage_buffer_binding_size);
}

}  // namespace qn::render
