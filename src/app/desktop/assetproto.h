#pragma once
// The "asset" scheme: the user's own files (pictures, media, fonts, documents)
// served to the page, limited to the asset scope: everything under the
// storage root and single files the page asked for with `allow_asset_path`.
// URL form: asset://localhost/<percent-encoded absolute path>.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/error.h"
#include "platform/host.h"

namespace qn::app {

// The storage root as it is now; none before the user has chosen one.
using StorageRootSource = std::function<std::optional<std::filesystem::path>()>;

// The allowed files and folders, shared by every request; entries are never
// removed. Safe to extend while requests are served.
class AssetScope {
public:
    // Adds one existing regular file, links followed. "файла нет: <path>"
    // for anything else.
    base::Result<void> allow_file(const std::filesystem::path& path);
    // The folder it names at the time of each request, and all below it.
    void set_storage_root(StorageRootSource source);
    // `resolved` must have its links resolved and no dot segments.
    bool allows(const std::filesystem::path& resolved) const;

private:
    mutable std::shared_mutex mutex_;
    std::set<std::filesystem::path> files_;
    StorageRootSource storage_root_;
};

// The process-wide scope that the handler and the command share.
AssetScope& asset_scope();

// Origins whose requests get their own origin echoed in
// Access-Control-Allow-Origin; any other request gets the first interface
// origin.
struct AssetOrigins {
    std::vector<std::string> interface_origins;
    std::optional<std::string> dev_origin;
};

// "scheme://host[:port]" of a URL text, trailing "/" removed; none for an
// empty or unparsable text.
std::optional<std::string> origin_of_url(std::string_view url);

std::string allowed_asset_origin(const AssetOrigins& origins, const platform::Headers& headers);

// Answers one request against `scope`. The whole path is resolved first
// (404 for a path that does not resolve, 403 when even its likely place lies
// outside the scope); the resolved path is opened without following a link
// in its last part, and only a regular file whose opened path lies in the
// scope is served (403 otherwise). The body is the opened file itself.
// Blocking (file system): never call it on the main thread.
platform::SchemeResponse serve_asset(const AssetScope& scope, const platform::SchemeRequest& request,
                                     const std::string& allow_origin);

// The host's `serve_files`; the host already runs it on the blocking pool.
std::function<platform::SchemeResponse(const platform::SchemeRequest&)> asset_protocol_handler(
    AssetOrigins origins, const AssetScope& scope = asset_scope());

struct AllowAssetPathArgs {
    std::string path;
    static constexpr auto fields = std::tuple{arg("path", &AllowAssetPathArgs::path)};
};

// `allow_asset_path` (task; arguments: `path`): null, or the error text.
base::Result<void> allow_asset_path(const AllowAssetPathArgs& args, AssetScope& scope = asset_scope());

}  // namespace qn::app
