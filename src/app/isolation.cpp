/*
 * Loads the graphics and engine preferences from two small JSON files into records of optional
 * fields. Each read finds the settings folder, takes the whole file as text and passes it to the
 * matching parser, which accepts an object only and fills the record member by member. A failure
 * at any step ends in a record with nothing set, so callers get no error to handle. No state is
 * kept between reads.
 */
#include "app/isolation.h"

#include <fstream>
#include <sstream>

#include "app/records.h"
#include "base/json.h"
#include "platform/folders.h"

namespace qn::app {

namespace {

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string_view skip_boms(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (text.starts_with(bom)) text.remove_prefix(bom.size());
    return text;
}

std::optional<base::json::Value> parse_object(std::string_view text) {
    auto value = base::json::parse(skip_boms(text));
    if (!value || !value->is_object()) return std::nullopt;
    return *value;
}

// Reads one optional member; false when it has the wrong type.
template <class T>
bool member(const base::json::Value& object, const char* key, std::optional<T>& out) {
    auto it = object.find(key);
    // A missing key and an explicit null both leave the field unset and count as success; only a
    // present value of another type fails.
    if (it == object.end() || it->is_null()) return true;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
        out = it->template get<bool>();
    } else {
        if (!it->is_string()) return false;
        out = it->template get<std::string>();
    }
    return true;
}

std::optional<std::filesystem::path> prefs_file(const char* name) {
    auto dir = engine_prefs_dir();
    if (!dir) return std::nullopt;
    return *dir / name;
}

}  // namespace

std::optional<std::filesystem::path> engine_prefs_dir() {
    const std::string* identifier = configured_identifier();
    auto base = platform::user_config_dir();
    // Both parts are needed: without the identifier the path would be the shared configuration
    // folder itself.
    if (identifier == nullptr || !base) return std::nullopt;
    return *base / *identifier;
}

PrefFile parse_gpu_prefs(std::string_view text) {
    auto object = parse_object(text);
    PrefFile file;
    // The object test comes first because the member calls dereference it. With
    // {"pref":"save","warned_for":5} pref is already filled when warned_for fails, hence the fresh
    // empty record below instead of file.
    if (!object || !member(*object, "pref", file.pref) || !member(*object, "warned_for", file.warned_for)) {
        return {};
    }
    return file;
}

EngineFile parse_engine_prefs(std::string_view text) {
    auto object = parse_object(text);
    EngineFile file;
    if (!object || !member(*object, "isolation", file.isolation) || !member(*object, "render", file.render) ||
        !member(*object, "canvas", file.canvas) || !member(*object, "neuroAvoid", file.neuro_avoid)) {
        return {};
    }
    return file;
}

PrefFile read_gpu_prefs() {
    auto path = prefs_file("gpu.json");
    auto text = path ? read_small_file(*path) : std::nullopt;
    return text ? parse_gpu_prefs(*text) : PrefFile{};
}

EngineFile read_engine_prefs() {
    auto path = prefs_file("engine.json");
    auto text = path ? read_small_file(*path) : std::nullopt;
    return text ? parse_engine_prefs(*text) : EngineFile{};
}

}  // namespace qn::app
