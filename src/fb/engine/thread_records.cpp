/*
 * Reads members out of loosely typed thread records by checking the type before each access, so
 * that a malformed record yields none or an empty list, and looks up one version's status on top
 * of those readers.
 */
#include "fb/engine/thread_records.h"

#include <limits>

namespace qn::fb {

std::optional<std::int64_t> json_int(const base::json::Value& object, std::string_view name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // Checked before the conversion, because a larger unsigned number would come out negative:
    // 9223372036854775808 gives none.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

std::optional<std::string_view> json_text(const base::json::Value& object, std::string_view name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    // The view points into the JSON text, so the record must outlive it and stay unchanged.
    return std::string_view(it->get_ref<const std::string&>());
}

const base::json::Value& thread_versions(const base::json::Value& thread) {
    // Static, since a reference to it is returned.
    static const base::json::Value none = base::json::Value::array();
    if (!thread.is_object()) return none;
    const auto it = thread.find("versions");
    return it != thread.end() && it->is_array() ? *it : none;
}

std::optional<VersionStatus> find_version_status(const std::map<std::string, base::json::Value>& threads,
                                                 std::int64_t thread_id, std::int64_t version_id) {
    const auto thread = threads.find(std::to_string(thread_id));
    if (thread == threads.end()) return std::nullopt;
    for (const base::json::Value& version : thread_versions(thread->second)) {
        // Also skips entries that are no objects: they have no id, and none differs from any
        // number. The `find` below therefore runs on an object.
        if (json_int(version, "version_id") != version_id) continue;
        const auto reupload = version.find("can_reupload");
        // Anything but a literal true counts as false.
        return VersionStatus{std::string(json_text(version, "status").value_or("")),
                             reupload != version.end() && reupload->is_boolean() && reupload->get<bool>()};
    }
    return std::nullopt;
}

}  // namespace qn::fb
