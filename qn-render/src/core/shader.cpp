/*
 * Compiles GLSL to SPIR-V with shaderc and caches the resulting Vulkan modules by stage and entry.
 * Creating a shader module only stores its core, label and source, so a mistake in the text
 * surfaces at the first stage() call that needs it. That call runs compile_glsl, wraps the words
 * in a VkShaderModule and keeps it in the map until ShaderModuleImpl is destroyed. compile_glsl
 * needs no device and returns errors as text; stage() turns that text into a device fault.
 */
#include "core/shader.h"

#include <fmt/format.h>
#include <shaderc/shaderc.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/device.h"
#include "core/vk/queue.h"

namespace qn::render {

std::string_view stage_name(Stage stage) {
    switch (stage) {
        case Stage::Vertex: return "vertex";
        case Stage::Fragment: return "fragment";
        case Stage::Compute: return "compute";
    }
    return "?";
}

namespace {

shaderc_shader_kind shader_kind(Stage stage) {
    switch (stage) {
        case Stage::Vertex: return shaderc_glsl_vertex_shader;
        case Stage::Fragment: return shaderc_glsl_fragment_shader;
        case Stage::Compute: return shaderc_glsl_compute_shader;
    }
    return shaderc_glsl_vertex_shader;
}

std::string_view stage_macro(Stage stage) {
    switch (stage) {
        case Stage::Vertex: return "QN_VERTEX";
        case Stage::Fragment: return "QN_FRAGMENT";
        case Stage::Compute: return "QN_COMPUTE";
    }
    return "QN_VERTEX";
}

// The entry becomes the value of the QN_ENTRY macro, so it has to be a single identifier: "blur_x"
// passes, while "", "2d" and "a b" do not. The casts to unsigned char matter because the ctype
// functions are undefined for negative values.
bool is_identifier(std::string_view text) {
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) == 0 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
}

// The compiler may serve several threads at once; it lives for the process.
shaderc_compiler_t compiler() {
    // Initialisation of a local static runs once even when several threads arrive together. A null
    // from shaderc is kept as well, so each later compile_glsl call reports the same startup
    // failure.
    static const std::unique_ptr<shaderc_compiler, void (*)(shaderc_compiler_t)> instance(shaderc_compiler_initialize(),
                                                                                        shaderc_compiler_release);
    return instance.get();
}

}  // namespace

Result<std::vector<std::uint32_t>> compile_glsl(std::string_view source, Stage stage, std::string_view entry,
                                                std::string_view name) {
    if (!is_identifier(entry)) return fail(fmt::format("неверное имя входа «{}»", entry));
    if (compiler() == nullptr) return fail("shaderc не запустился");
    std::unique_ptr<shaderc_compile_options, void (*)(shaderc_compile_options_t)> options(
        shaderc_compile_options_initialize(), shaderc_compile_options_release);
    const std::string_view macro = stage_macro(stage);
    shaderc_compile_options_add_macro_definition(options.get(), macro.data(), macro.size(), "1", 1);
    // With entry "blur" the text is compiled as if it began with #define QN_ENTRY blur; 8 is the
    // length of the macro's name.
    shaderc_compile_options_add_macro_definition(options.get(), "QN_ENTRY", 8, entry.data(), entry.size());
    shaderc_compile_options_set_source_language(options.get(), shaderc_source_language_glsl);
    shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
    // The driver optimises; the arithmetic stays as written.
    shaderc_compile_options_set_optimization_level(options.get(), shaderc_optimization_level_zero);
    // A mere warning fails the status check below, and its message reaches the caller.
    shaderc_compile_options_set_warnings_as_errors(options.get());

    // shaderc wants a null-terminated file name, which a string_view does not promise.
    const std::string file(name);
    // The SPIR-V entry point is "main" for each stage and entry, so pipelines must ask for "main",
    // not for `entry`.
    std::unique_ptr<shaderc_compilation_result, void (*)(shaderc_compilation_result_t)> result(
        shaderc_compile_into_spv(compiler(), source.data(), source.size(), shader_kind(stage), file.c_str(), "main",
                                 options.get()),
        shaderc_result_release);
    if (!result) return fail("shaderc: нет памяти");
    if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success) {
        return fail(fmt::format("{} ({} {}): {}", name, stage_name(stage), entry,
                                shaderc_result_get_error_message(result.get())));
    }
    // The length is in bytes: 1024 bytes become 256 words. They are copied out because the result
    // object frees its own bytes on return.
    const std::size_t bytes = shaderc_result_get_length(result.get());
    std::vector<std::uint32_t> words(bytes / sizeof(std::uint32_t));
    std::copy_n(shaderc_result_get_bytes(result.get()), words.size() * sizeof(std::uint32_t),
                reinterpret_cast<char*>(words.data()));
    return words;
}

ShaderModuleImpl::~ShaderModuleImpl() {
    // On a hung device the modules are left undestroyed, just as ~DeviceCore leaves the device
    // itself.
    if (!core || core->hung) return;
    for (auto& [key, module] : stages) vkDestroyShaderModule(core->device, module, nullptr);
}

VkShaderModule ShaderModuleImpl::stage(Stage which, const std::string& entry) {
    core->live();
    const auto key = std::pair{which, entry};
    if (auto found = stages.find(key); found != stages.end()) return found->second;
    auto words = compile_glsl(source, which, entry, label);
    // raise() throws, so `words` holds a value from here on.
    if (!words) core->raise(fmt::format("шейдер {}", words.error()));
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = words->size() * sizeof(std::uint32_t);
    info.pCode = words->data();
    VkShaderModule module = VK_NULL_HANDLE;
    core->check(vkCreateShaderModule(core->device, &info, nullptr, &module), "vkCreateShaderModule");
    core->name(VK_OBJECT_TYPE_SHADER_MODULE, module, label);
    // Reached only after creation succeeded, so a failed attempt is neither cached nor counted by
    // compiled_count(), and the next request compiles again.
    stages.emplace(key, module);
    return module;
}

const std::string& ShaderModule::source() const { return impl_->source; }
std::uint32_t ShaderModule::compiled_count() const { return static_cast<std::uint32_t>(impl_->stages.size()); }

ShaderModule Device::create_shader_module(const ShaderModuleDesc& desc) const {
    impl_->core->live();
    auto impl = std::make_shared<ShaderModuleImpl>();
    impl->core = impl_->core;
    impl->label = desc.label;
    impl->source = desc.source;
    return ShaderModule(std::move(impl));
}

}  // namespace qn::render
