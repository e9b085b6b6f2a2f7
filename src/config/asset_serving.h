#pragma once
// Answers the page's requests for its own files from an asset table.
#include <map>
#include <string>
#include <string_view>

#include "config/assets.h"

namespace qn::config {

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::map<std::string, std::string> headers;  // without Content-Type
};

// Resolves `request_path` (decoded, query already removed): the root means
// the page; a missing path is tried with ".html", then "/index.html"
// appended, then the page itself. The entry is decompressed for this request
// only. HTML responses carry the page policy composed from `csp_text`
// (nothing when it is empty); every response carries `startup_headers`.
AssetResponse serve_asset(const AssetTable& table, std::string_view request_path, const std::string& csp_text,
                          const std::map<std::string, std::string>& startup_headers);

// The table path a request resolves to; empty when not even the page exists.
std::string resolve_asset_path(const AssetTable& table, std::string_view request_path);

// Content type from the content's signature where it has one, else from the
// extension of `path`; SVG always by extension.
std::string content_type_for(std::string_view path, std::string_view content);

}  // namespace qn::config
