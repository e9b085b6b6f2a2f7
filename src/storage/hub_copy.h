#pragma once
// A one-off copy of the main document taken before the interface migrates
// it, kept in .qn/backup of the storage root once per tag and never rewritten.
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"
#include "storage/fields.h"

namespace qn::storage {

// The tag with everything but ASCII letters, digits and "-" removed.
std::string clean_backup_tag(std::string_view tag);

// `hub_backup_once` {tag}: copies kestrix.json to
// .qn/backup/kestrix-TAG.json through a ".part" file. True when copied now;
// false without a kestrix.json or when this tag's copy exists. A tag holding
// a NUL is refused (base::nul_in_path_text) before anything else.
struct HubBackupOnceArgs {
    std::string tag;
    static constexpr auto fields = std::tuple{field("tag", &HubBackupOnceArgs::tag)};
};
base::Result<bool> hub_backup_once(const StorageEnv& env, const HubBackupOnceArgs& args);
base::Result<bool> hub_backup_once(const HubBackupOnceArgs& args);

}  // namespace qn::storage
