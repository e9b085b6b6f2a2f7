#pragma once
// The page's content-security policy and the other security settings of the
// application context.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/permissions.h"

namespace qn::config {

class AssetTable;

// A directive's sources, as one blank-separated text or as a list.
using CspSources = std::variant<std::string, std::vector<std::string>>;

// The policy as one text ("default-src 'self'; img-src …") or as a map of
// directive → sources. This configuration uses the text form.
struct Csp {
    std::variant<std::string, std::map<std::string, CspSources>> policy;

    // The text form: a map is written directive by directive in key order.
    std::string text() const;
};

struct AssetProtocolConfig {
    bool enabled = false;
    std::vector<std::string> scope;  // widened at run time by the program's own handler
};

struct SecurityConfig {
    std::optional<Csp> csp;
    std::optional<Csp> dev_csp;                           // none: development uses `csp`
    std::optional<std::map<std::string, std::string>> headers;  // none configured
    bool freeze_prototype = false;
    bool disable_csp_modification = false;  // hashes are added to served pages
    bool inject_global_script = false;      // the page carries its own script interface
    bool isolating_frame = false;           // the page talks to native directly
    AssetProtocolConfig asset_protocol;
    Capability capability;
};

// The eleven directives, "; " between them, no final semicolon. Origins are
// the Linux web view's: the command channel is ipc:, stored files asset:.
std::string default_csp_text();

// The policy of one served page: script-src gets the table's script hashes
// after its own sources, then the page's own; every other directive, style-src
// included, stays as it is. Directives come back trimmed, joined by "; ".
std::string compose_page_csp(std::string_view policy_text, const AssetTable& table, std::string_view page_path);

// Splits a policy text at ";" into trimmed, non-empty directives.
std::vector<std::string> split_csp(std::string_view policy_text);

}  // namespace qn::config
