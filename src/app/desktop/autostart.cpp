/*
 * Keeps the start-with-the-session setting as one desktop entry file: the file is the only state,
 * so enabling writes it, disabling deletes it and the query reads it again each time. The caller
 * gets the path from autostart_entry_path and passes it to the three operations.
 */
#include "app/desktop/autostart.h"

#include <system_error>

#include "base/file_io.h"
#include "platform/folders.h"
#include "storage/atomic.h"

namespace qn::app {

namespace {

// A quoted argument of an Exec line: ", `, $ and \ are escaped.
std::string exec_quoted(const std::string& text) {
    // The result includes its own quotes: /opt/a$b becomes "/opt/a\$b".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::optional<std::filesystem::path> autostart_entry_path(const std::string& identifier) {
    auto config = platform::user_config_dir();
    if (!config) return std::nullopt;
    return *config / "autostart" / (identifier + ".desktop");
}

std::string autostart_entry_text(const std::string& name, const std::filesystem::path& executable) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec_quoted(executable.string()) +
           " --autostart\nX-GNOME-Autostart-enabled=true\n";
}

base::Result<void> autostart_enable(const std::filesystem::path& entry, const std::string& name,
                                    const std::filesystem::path& executable) {
    return storage::atomic_write(entry, autostart_entry_text(name, executable));
}

base::Result<void> autostart_disable(const std::filesystem::path& entry) {
    std::error_code ec;
    // Removing a file that is not there leaves `ec` clear, so disabling twice succeeds.
    std::filesystem::remove(entry, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return {};
}

bool autostart_is_enabled(const std::filesystem::path& entry) {
    auto text = base::file_io::read_all(entry);
    if (!text) return false;
    // The leading line break ties each key to the start of a line. An entry that can't be read
    // counts as off.
    return text->find("\nHidden=true") == std::string::npos &&
           text->find("\nX-GNOME-Autostart-enabled=false") == std::string::npos;
}

}  // namespace qn::app
