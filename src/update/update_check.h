#pragma once
// The update check: the program's own manifest "/v1/update", read with one
// plain request (no routes, no cool-down, no journal), failing with Russian
// sentences, for updates the user downloads by hand.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"

namespace qn::update {

struct UpdateInfo {
    std::string version;
    std::string url;
    std::string notes;
    static constexpr auto fields = std::tuple{base::field("version", &UpdateInfo::version),
                                              base::field("url", &UpdateInfo::url),
                                              base::field("notes", &UpdateInfo::notes)};
};

struct UpdateCheckArgs {
    std::string current;
    static constexpr auto fields = std::tuple{base::field("current", &UpdateCheckArgs::current)};
};

// "https://{service host}/v1/update".
std::string update_manifest_url();

// The manifest body read as UpdateInfo; the reader's description on failure.
base::Result<UpdateInfo> update_info_parse(std::string_view body);

base::Result<std::optional<UpdateInfo>> update_check(std::string_view current);

}  // namespace qn::update
