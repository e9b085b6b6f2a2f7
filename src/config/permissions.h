#pragma once
// The main window's grant of framework and plug-in operations. The page
// names them "plugin:<module>|<op>" (core modules too: "plugin:window|minimize");
// the program's own commands are not checked here.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/glob.h"

namespace qn::config {

struct ScopeEntry {
    enum class Kind { url, path };
    Kind kind;
    Glob pattern;
};

struct Grant {
    std::string module;
    std::string operation;
    std::vector<ScopeEntry> allow;  // merged scopes of every grant of this operation

    bool allows_url(std::string_view url) const;    // scheme compared without case
    bool allows_path(std::string_view path) const;  // the caller canonicalises first
};

struct Capability {
    std::string identifier;
    std::vector<Glob> windows;  // label patterns
    bool local_only = true;
    std::map<std::string, std::map<std::string, Grant, std::less<>>, std::less<>> grants;  // module → operation
};

// The one capability of the main window, with its patterns compiled.
base::Result<Capability> main_window_capability();

// The grant for one operation when the calling window and origin qualify;
// else "Command plugin:<module>|<op> not allowed by ACL".
base::Result<const Grant*> check_permission(const Capability& capability, std::string_view module,
                                            std::string_view operation, std::string_view window_label,
                                            bool origin_is_local);

struct FrameworkCall {
    std::string_view module;
    std::string_view operation;
};

// Splits "plugin:<module>|<op>"; nothing for any other command name.
std::optional<FrameworkCall> parse_framework_call(std::string_view command);

// "Command plugin:<module>|<op> not allowed by ACL".
std::string acl_refusal(std::string_view module, std::string_view operation);

}  // namespace qn::config
