/*
 * Turns content-security policies into header text and back. A policy held as text passes through
 * unchanged, while a map or the built-in table is written out directive by directive. For a served
 * page the text is split at semicolons, the script directive is found or added, missing hashes are
 * appended to it, and the pieces are joined again. The word helpers work on views into the
 * caller's text and copy nothing; the lists of directives own their strings.
 */
#include "config/security.h"

#include <algorithm>
#include <utility>

#include "config/assets.h"

namespace qn::config {
namespace {

struct Directive {
    std::string_view name;
    std::string_view sources;
};

// Array order is output order, since default_csp_text walks it from top to bottom.
constexpr Directive policy[] = {
    {"default-src", "'self' ipc:"},
    {"img-src", "'self' asset: data: blob: https://i.ytimg.com"},
    {"media-src", "'self' asset: blob:"},
    {"font-src", "'self' data:"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"script-src", "'self' blob:"},
    {"worker-src", "'self' blob:"},
    {"connect-src", "'self' ipc: asset: blob: data:"},
    {"frame-src", "'self'"},
    {"object-src", "'none'"},
    {"base-uri", "'self'"},
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view first_word(std::string_view directive) {
    const auto end = std::find_if(directive.begin(), directive.end(), is_blank);
    return directive.substr(0, static_cast<std::size_t>(end - directive.begin()));
}

// Compares whole words, so a hash that merely begins like a longer source is not taken as present.
// Trimming at the top of each turn guarantees a non-empty word while text remains, which is what
// ends the loop.
bool has_word(std::string_view directive, std::string_view word) {
    while (!directive.empty()) {
        directive = trim(directive);
        const std::string_view current = first_word(directive);
        if (current == word) {
            return true;
        }
        directive.remove_prefix(current.size());
    }
    return false;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) {
            out += separator;
        }
        out += part;
    }
    return out;
}

std::string sources_text(const CspSources& sources) {
    if (const auto* text = std::get_if<std::string>(&sources)) {
        return *text;
    }
    return join(std::get<std::vector<std::string>>(sources), " ");
}

}  // namespace

std::string Csp::text() const {
    // Inside this member function the name means the variant field, not the table of the same name
    // above.
    if (const auto* text_form = std::get_if<std::string>(&policy)) {
        return *text_form;
    }
    std::vector<std::string> directives;
    for (const auto& [name, sources] : std::get<std::map<std::string, CspSources>>(policy)) {
        const std::string list = sources_text(sources);
        // A directive without sources is written as its bare name, with no trailing blank.
        directives.push_back(list.empty() ? name : name + " " + list);
    }
    return join(directives, "; ");
}

std::string default_csp_text() {
    std::vector<std::string> directives;
    for (const Directive& d : policy) {
        directives.push_back(std::string(d.name) + " " + std::string(d.sources));
    }
    return join(directives, "; ");
}

std::vector<std::string> split_csp(std::string_view policy_text) {
    std::vector<std::string> directives;
    while (true) {
        const std::size_t semicolon = policy_text.find(';');
        // Without a semicolon the length is npos, so substr takes the whole rest. "a; ;b" gives
        // "a" and "b".
        const std::string_view directive = trim(policy_text.substr(0, semicolon));
        if (!directive.empty()) {
            directives.emplace_back(directive);
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        policy_text.remove_prefix(semicolon + 1);
    }
    return directives;
}

std::string compose_page_csp(std::string_view policy_text, const AssetTable& table, std::string_view page_path) {
    std::vector<std::string> directives = split_csp(policy_text);
    auto script = std::find_if(directives.begin(), directives.end(),
                               [](const std::string& d) { return first_word(d) == "script-src"; });
    if (script == directives.end()) {
        // Without its own directive scripts fall back to default-src; keep
        // the page's origin allowed next to the hashes.
        directives.emplace_back("script-src 'self'");
        // Appending may move the vector's storage, so the earlier iterator cannot be kept.
        script = std::prev(directives.end());
    }
    for (const std::string& hash : table.script_hashes(page_path)) {
        // Skips hashes the policy already lists and repeats within the table.
        if (!has_word(*script, hash)) {
            *script += ' ';
            *script += hash;
        }
    }
    return join(directives, "; ");
}

}  // namespace qn::config
