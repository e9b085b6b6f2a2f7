#pragma once
// The system clipboard as the interface needs it: a change counter and the
// list of files that a file manager copied. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qn::platform {

// Starts counting changes of the clipboard's owner or content. Called by the
// setup step; the other functions call it too.
void clipboard_watch();

// A number that changes whenever something new is put on the clipboard and
// stays the same while nothing changes.
std::uint32_t clipboard_seq();

using ClipboardPathsDone = std::function<void(base::Result<std::vector<std::string>>)>;

// Asks the clipboard's owner for its file list (text/uri-list, then
// x-special/gnome-copied-files) and answers later on the main thread, within
// a bound. Failures read "OSError({errno}): {message}".
void read_clipboard_file_paths(ClipboardPathsDone done);

// "OSError(61): No data available".
std::string clipboard_os_error(int errnum);

// The paths of the file: URIs of a uri-list (comments and other schemes are
// skipped), percent-decoded, in order.
std::vector<std::string> paths_of_uri_list(std::string_view text);
// The same for the GNOME form: a first line "copy" or "cut", then URIs.
std::vector<std::string> paths_of_gnome_copied_files(std::string_view text);
// "/a b" for "file:///a%20b" and "file://localhost/a"; none for other URIs.
std::optional<std::string> path_of_file_uri(std::string_view uri);

}  // namespace qn::platform
