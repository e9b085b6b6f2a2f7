#pragma once
// Shader modules: GLSL 450 text, compiled to SPIR-V at run time. One text
// may hold several entry points; the stage and the entry are chosen with the
// macros QN_VERTEX, QN_FRAGMENT or QN_COMPUTE and QN_ENTRY (the entry's
// name), so each (stage, entry) is compiled once, when a pipeline first
// asks for it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/handle.h"
#include "core/result.h"
#include "core/types.h"

namespace qn::render {

struct ShaderModuleDesc {
    std::string label;
    std::string source;
};

struct ShaderModuleImpl;
class ShaderModule : public Handle<ShaderModuleImpl> {
public:
    using Handle::Handle;
    const std::string& source() const;
    // How many (stage, entry) pairs have been compiled so far.
    std::uint32_t compiled_count() const;
};

// Compiles one entry of a GLSL text to SPIR-V words (for Vulkan 1.1), or the
// compiler's messages.
Result<std::vector<std::uint32_t>> compile_glsl(std::string_view source, Stage stage, std::string_view entry,
                                                std::string_view name = "qn");

std::string_view stage_name(Stage stage);

}  // namespace qn::render
