// Every shader the engine can assemble compiles, for each of its stages and
// entries, into SPIR-V that the SPIR-V validator (spirv-val) accepts.
#include <gtest/gtest.h>

#include <spirv-tools/libspirv.hpp>

#include "core/shader.h"
#include "fx/pieces.h"

namespace qn::render {
namespace {

// Shader sources are assembled per kind number, compiled once for each entry point that entries_of
// lists, and the resulting SPIR-V words are passed to the validator. The sweep over the kinds and
// the test with a minimal body share expect_valid for this. An entry pairs a stage with the
// function name to compile, so a kind whose module offers other entries needs its own case in
// entries_of. The last test covers the failing side, where the compiler must return text instead
// of words.
struct Entry {
    Stage stage;
    const char* name;
};

// The entries a kind's module offers.
std::vector<Entry> entries_of(std::uint32_t kind) {
    // These three kinds are compute modules without a vertex or fragment stage, so the default
    // pair at the end would not compile for them.
    if (kind >= 40 && kind <= 42) return {{Stage::Compute, "cs_rows"}, {Stage::Compute, "cs_cols"}, {Stage::Compute, "cs_out"}};
    if (kind == 1000) {
        return {{Stage::Vertex, "vs"}, {Stage::Fragment, "fs_in"}, {Stage::Fragment, "fs_out"},
                {Stage::Fragment, "fs_over"}, {Stage::Fragment, "fs_copy"}};
    }
    return {{Stage::Vertex, "vs"}, {Stage::Fragment, "fs"}};
}

void expect_valid(const std::string& source, std::uint32_t kind) {
    spvtools::SpirvTools validator(SPV_ENV_VULKAN_1_1);
    std::string messages;
    // The consumer appends to messages by reference, so the string must live as long as the
    // validator is used. Text from earlier entries stays in it.
    validator.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        messages += message;
        messages += '\n';
    });
    for (const Entry& entry : entries_of(kind)) {
        auto words = compile_glsl(source, entry.stage, entry.name, "kind " + std::to_string(kind));
        // A failed ASSERT leaves this helper but not the calling test, so the sweep goes on with
        // the next kind, and words is not dereferenced without a value.
        ASSERT_TRUE(words.has_value()) << words.error();
        EXPECT_TRUE(validator.Validate(*words)) << "kind " << kind << " " << entry.name << ":\n" << messages;
    }
}

TEST(Pieces, EveryKindOfTheSourceTableCompilesToValidSpirv) {
    const ShaderPieces builtin = ShaderPieces::builtin();
    int assembled = 0;
    for (std::uint32_t kind = 0; kind <= 1000; ++kind) {
        // Numbers without a source give no value and are skipped, so gaps in the range are fine.
        if (auto source = assemble_source(builtin, kind)) {
            SCOPED_TRACE(kind);
            expect_valid(*source, kind);
            ++assembled;
        }
    }
    RecordProperty("kinds", assembled);
}

// The common part and the core entry around the plainest body.
TEST(Pieces, TheFrameworkCompilesToValidSpirv) {
    ShaderPieces pieces = ShaderPieces::builtin();
    // Replaces the body of kind 1 with one that returns its colour unchanged, so an error here
    // points to the shared code around it.
    pieces.bodies[1] = "vec4 fx(vec4 c, ivec2 p) { return c; }";
    expect_valid(*assemble_source(pieces, 1), 1);
}

TEST(Pieces, CompileErrorsComeBackAsText) {
    auto words = compile_glsl("#version 450\nvoid main() { undefined_call(); }\n", Stage::Fragment, "fs", "broken");
    ASSERT_FALSE(words.has_value());
    EXPECT_NE(words.error().find("broken (fragment fs)"), std::string::npos) << words.error();
    EXPECT_NE(words.error().find("undefined_call"), std::string::npos) << words.error();
    // The GLSL itself is valid; the entry name with a space is what must be refused.
    EXPECT_FALSE(compile_glsl("#version 450\nvoid main() {}\n", Stage::Vertex, "no such-entry").has_value());
}

}  // namespace
}  // namespace qn::render
