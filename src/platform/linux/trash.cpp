#include "platform/trash.h"

#include <gio/gio.h>

namespace qn::platform {

std::expected<void, TrashError> move_to_trash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    // GIO's trash follows the Trash specification and, unlike a "delete",
    // fails rather than removing the file where no trash folder can be made.
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return {};
    TrashError out;
    if (error != nullptr) {
        out.code = error->code;
        out.message = error->message != nullptr ? error->message : "";
        g_error_free(error);
    }
    return std::unexpected(std::move(out));
}

}  // namespace qn::platform
