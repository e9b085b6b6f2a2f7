#pragma once
// The review entries of the action log as "name detail ok" lines ("-" for a
// missing detail or ok value), for comparing whole sequences.
#include <string>
#include <vector>

#include "support/actionlog.h"

namespace qn::fb::testing {

inline std::vector<std::string> review_log() {
    std::vector<std::string> out;
    for (const auto& e : support::actionlog_entries_copy()) {
        if (e.area != "review") continue;
        out.push_back(e.name + " " + e.detail.value_or("-") + " " + (e.ok ? (*e.ok ? "true" : "false") : "-"));
    }
    return out;
}

}  // namespace qn::fb::testing
