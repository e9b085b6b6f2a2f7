# Writes OUT: one function qn::render::shader_piece(name) that answers the
# bytes of each file of PIECES ("|"-separated), named by its file name
# without extension.
string(REPLACE "|" ";" PIECES "${PIECES}")
set(body "")
set(table "")
foreach(path IN LISTS PIECES)
  get_filename_component(name ${path} NAME_WE)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "constexpr char piece_${name}[] = {${bytes} 0};\n")
  string(APPEND table "    if (name == \"${name}\") return std::string_view(piece_${name}, ${size});\n")
endforeach()
file(WRITE ${OUT}.tmp
"// Generated from the shader pieces; do not edit.
#include <optional>
#include <string_view>

namespace qn::render {
namespace {
${body}}  // namespace

std::optional<std::string_view> shader_piece(std::string_view name) {
${table}    return std::nullopt;
}

}  // namespace qn::render
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
