#pragma once
// The system clipboard as the interface needs it: a change counter, the
// list of files that a file manager copied, and pictures in and out. Main
// thread only.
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

// A picture as rows of RGBA bytes, top row first, 4 * width bytes a row.
struct ClipboardImage {
    int width = 0;
    int height = 0;
    std::string rgba;
};

using ClipboardImageDone = std::function<void(base::Result<ClipboardImage>)>;

// Asks the clipboard's owner for a picture in any form the system decodes
// and answers later on the main thread, within a bound. Without one the
// failure reads "no image on the clipboard".
void read_clipboard_image(ClipboardImageDone done);

// Puts the picture encoded as a file (PNG, JPEG and the other forms the
// system decodes) on the clipboard; this program serves it while it runs.
base::Result<void> write_clipboard_image(std::string_view encoded);

// Puts the text on the clipboard; this program serves it while it runs.
base::Result<void> write_clipboard_text(std::string_view text);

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
