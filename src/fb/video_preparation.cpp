#include "fb/video_preparation.h"

#include "base/json.h"

namespace qn::fb {

base::Result<void> collect_snapshot_paths(base::json::Value& clips, const std::map<std::string, std::string>& renders) {
    if (!clips.is_array()) return {};
    for (auto& clip : clips) {
        if (!clip.is_object() || !clip.contains("path") || !clip["path"].is_string()) continue;
        const std::string& path = clip["path"].get_ref<const std::string&>();
        if (!path.starts_with(nested_prefix)) continue;
        const auto render = renders.find(path.substr(nested_prefix.size()));
        if (render == renders.end()) return base::fail("nested");
        clip["path"] = render->second;
    }
    return {};
}

}  // namespace qn::fb
