#pragma once
// Collection of the media library and of the proxy folder: every file the
// document no longer names that is at least a day old goes into the trash
// of the files area, from where the trash sweep deletes it later.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::files {

inline constexpr std::string_view kProxiesFolder = "_proxies";
inline constexpr std::chrono::seconds kMediaGcAge{86'400};
inline constexpr std::string_view kMediaGcGuardText =
    "Сборка отменена: документ не сообщил ни одной ссылки, а файлы на диске есть. Похоже, данные ещё не "
    "загрузились — попробуйте позже.";

struct MediaGcCounts {
    std::uint32_t media = 0;    // files of _media moved into the trash (or deleted: the trash had the name)
    std::uint32_t proxies = 0;  // the same for _proxies
    std::uint64_t bytes = 0;    // their lengths, both folders
    std::uint32_t too_new = 0;  // unreferenced files left because they were younger than a day
    static constexpr auto fields =
        std::tuple{base::field("media", &MediaGcCounts::media), base::field("proxies", &MediaGcCounts::proxies),
                   base::field("bytes", &MediaGcCounts::bytes), base::field("too_new", &MediaGcCounts::too_new)};
};

struct MediaGcArgs {
    std::vector<std::string> live_media;
    std::vector<std::string> live_proxies;
    std::optional<bool> force;
    static constexpr auto fields = std::tuple{base::field("liveMedia", &MediaGcArgs::live_media),
                                              base::field("liveProxies", &MediaGcArgs::live_proxies),
                                              base::field("force", &MediaGcArgs::force)};
};

// Collects one folder of the files area `files` into its trash: files whose
// names are not in `live` (compared byte for byte) and that are old enough.
// Adds to `count` and the running totals; the first failure ends it.
base::Result<void> media_gc_trash(const std::filesystem::path& files, const std::filesystem::path& folder,
                                  const std::set<std::string, std::less<>>& live,
                                  std::chrono::system_clock::time_point now, std::uint32_t& count,
                                  MediaGcCounts& totals);

// `media_gc` — task. Without `force`, an empty `liveMedia` while `_media`
// holds any entry is refused with the guard text and nothing is moved.
base::Result<MediaGcCounts> media_gc(const storage::StorageEnv& env, const MediaGcArgs& args);

}  // namespace qn::files
