#pragma once
// Reading members of the kind a rule names: anything else counts as absent.
#include <string>

#include "base/json.h"

namespace qn::ai {

inline const base::json::Value* member(const base::json::Value& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The member's text, empty when it is absent or no string.
inline std::string text_of(const base::json::Value& object, const char* key) {
    const base::json::Value* v = member(object, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// The value a JSON pointer leads to, null when it leads nowhere.
inline const base::json::Value* at_pointer(const base::json::Value& root, const char* pointer) {
    const base::json::Value* v = &root;
    std::string_view rest(pointer);
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const std::size_t slash = rest.find('/');
        const std::string token(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (v->is_object()) {
            auto it = v->find(token);
            if (it == v->end()) return nullptr;
            v = &*it;
        } else if (v->is_array()) {
            if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos) return nullptr;
            const std::size_t index = std::stoul(token);
            if (index >= v->size()) return nullptr;
            v = &(*v)[index];
        } else {
            return nullptr;
        }
    }
    return v;
}

}  // namespace qn::ai
